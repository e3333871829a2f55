#pragma once
// TFrmAMBase: the add/modify window of every table: a bar "MenuExplorer"
// with TBTCLOSE "Cerrar", TBTOK "Ok" and TBTCONTINUOUS "Alta continua"
// (checkable, shown in new mode only), and the detail frame below it.
// Keys: F10 presses OK, Esc closes. Owns its controller (TBaseForm).
// Main thread only.

#include "client/framework/base_form.h"

class QVBoxLayout;

namespace client {

class TFrmAMBase final : public TBaseForm {
    Q_OBJECT

  public:
    explicit TFrmAMBase(QWidget* parent = nullptr);

    // Puts the frame below the bar, filling the window.
    void PlaceFrame(QWidget* frame);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QVBoxLayout* m_layout;
};

}  // namespace client
