#pragma once
// TLoginForm: the login dialog ("Ingreso al Sistema"). It offers the
// server's companies, sends LOGIN asynchronously (owner: the dialog), and on
// success fills the session (the previous user's session, defaults and
// permissions cleared first), saves a discovered server address, and
// accepts. A refused login shows "Nombre de usuario o contraseña inválida!"
// and the dialog stays open. The maker's web and mail addresses open the
// browser and a new mail. Destroying the dialog cancels a pending LOGIN.
//
// Logout sends LOGOUT (asynchronous, forced, no owner) and forgets the user.
//
// Main thread only. The dialog is parented to the main window.

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace client {

class TBaseClient;
class TLinkLabel;
class TQueryServerQueueItem;

inline constexpr char kClientVersionText[] = "Versión: 1.0.0";

class TLoginForm final : public QDialog {
    Q_OBJECT

  public:
    TLoginForm(TBaseClient& client, QWidget* parent = nullptr);
    ~TLoginForm() override;
    TLoginForm(const TLoginForm&) = delete;
    TLoginForm& operator=(const TLoginForm&) = delete;

    QComboBox* Company() const { return m_company; }
    QLineEdit* UserName() const { return m_userName; }
    QLineEdit* Password() const { return m_password; }
    QPushButton* Aceptar() const { return m_aceptar; }
    QString ServerLine() const;
    TLinkLabel* Web() const { return m_web; }
    TLinkLabel* Mail() const { return m_mail; }

    // Called with the dialog once the session is filled (the main window
    // fills its caption and status bar from it).
    std::function<void()> OnLoggedIn;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void btAceptarClick();
    void LoginFailed(TQueryServerQueueItem& item);
    void LoginSucceeded(TQueryServerQueueItem& item);

    TBaseClient& m_client;
    QComboBox* m_company;
    QLineEdit* m_userName;
    QLineEdit* m_password;
    QPushButton* m_aceptar;
    QPushButton* m_cancelar;
    QLabel* m_server;
    TLinkLabel* m_web;
    TLinkLabel* m_mail;
};

// The server's version text with its first "Versión" made "Servidor".
QString ServerVersionText(const TBaseClient& client);
// "CompanyName:PersonName", one of them, or "No identificada".
QString CompanyDisplayName(const std::string& companyName, const std::string& personName);
void Logout(TBaseClient& client);

}  // namespace client
