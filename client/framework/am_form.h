#pragma once
// TFrmAMBase: the add/modify window of every table: a bar "MenuExplorer"
// with TBTCLOSE "Cerrar", TBTOK "Ok" and TBTCONTINUOUS "Alta continua"
// (checkable, shown in new mode only), and the detail frame below it (in a
// scroll area, so a frame taller than the screen scrolls).
// Keys: F10 presses OK, Esc closes. Owns its controller (TBaseForm).
// Main thread only.

#include "client/framework/base_form.h"

class QScrollArea;
class QVBoxLayout;

namespace client {

class TFrmAMBase final : public TBaseForm {
    Q_OBJECT

  public:
    explicit TFrmAMBase(QWidget* parent = nullptr);

    // Puts the frame below the bar, filling the window; the window grows to
    // show it whole as far as its screen allows.
    void PlaceFrame(QWidget* frame);

    // A window of its own (one opened over another) takes the size its
    // frame asks for as it first shows, once the frame is complete, and,
    // over the main window, the width it has there.
    void setVisible(bool visible) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Grows the window to show the frame whole, with the bar and margins
    // around it, and, where the screen cuts its height, the scroll bar
    // beside it (a frame that scrolls down keeps its full width).
    void fitToFrame();

    QVBoxLayout* m_layout;
    QScrollArea* m_scroll;
};

}  // namespace client
