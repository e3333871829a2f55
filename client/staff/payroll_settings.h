#pragma once
// The payroll-export setting: the address of the payroll database
// (host:path or alias, as the Firebird client takes it) that the attendance
// report's payroll export writes into. A small window of its own: it loads
// the stored address, and "Aceptar" stores the text exactly as typed. Its
// one row of buttons is its bar: "Cerrar" and "Aceptar" (F10, or Enter in
// the editor); the dialog buttons "Aceptar" and "Cancelar" would only say
// the same again (and "&Aceptar" would take Alt+A from the main menu).
// "Aceptar" stays disabled until the load succeeded, so a failed load is
// never followed by a save that wipes the stored address.
//
// Main thread only; the controller is owned by its window.

#include "client/framework/base_form.h"
#include "client/framework/control_object.h"

class QLineEdit;

namespace client::staff {

class TFrmSUELDOS_CONFIG final : public TBaseForm {
    Q_OBJECT

  public:
    explicit TFrmSUELDOS_CONFIG(QWidget* parent = nullptr);
    QLineEdit* Base() const { return m_base; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QLineEdit* m_base;
};

extern const TFormClass TFrmSUELDOS_CONFIGClass;

class TControlObjectSUELDOS_CONFIG final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectSUELDOS_CONFIG";
    TControlObjectSUELDOS_CONFIG();

    void FrameCreated() override;
    void PrepareForm() override;
    // Asks the stored address (SUELDOS_CONFIG_INFO).
    void LoadBase();
    void SaveBase();
    // The stored address arrived: saving is allowed from now on.
    bool Loaded() const { return m_loaded; }

  signals:
    void baseLoaded();
    void baseSaved();

  private:
    void setSaveEnabled(bool enabled);
    bool m_loaded = false;
};

}  // namespace client::staff
