#pragma once
// The password change: a small modal window in which the logged-in user
// changes his or her own password. The window checks that the new password
// was typed twice alike and is longer than three characters; the server
// checks the current one and the upper length limit, and takes the user
// from the session of the request. Every refusal leaves the typed texts in
// place; only a success closes the window. Its one row of buttons is its
// bar: "Aceptar" (F10) and "Cerrar" (Esc).
//
// Main thread only.

#include "client/framework/base_form.h"
#include "client/framework/control_object.h"

class QLineEdit;

namespace client::security {

class TFrmChangePassword final : public TBaseForm {
    Q_OBJECT

  public:
    explicit TFrmChangePassword(QWidget* parent = nullptr);

    QLineEdit* UserPassword() const { return m_user; }
    QLineEdit* NewPassword() const { return m_new; }
    QLineEdit* ConfirmPassword() const { return m_confirm; }

  protected:
    // F10 accepts (Enter moves on, as in every window).
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QLineEdit* m_user;
    QLineEdit* m_new;
    QLineEdit* m_confirm;
};

extern const TFormClass TFrmChangePasswordClass;

class TControlObjectChangePassword final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectChangePassword";
    TControlObjectChangePassword();

    void FrameCreated() override;
    // Checks the typed texts and sends the change.
    void ChangeClick();

  signals:
    void passwordChanged();
};

}  // namespace client::security
