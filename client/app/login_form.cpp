/*
 * Asks for company, user and password, sends them as LOGIN and fills the client's session from the
 * reply. The request is asynchronous: the dialog stays open until one of two callbacks runs, and
 * only success closes it with accept(). The free functions at the end build display texts and end
 * the session. The dialog, its callbacks and Logout all work on the one TBaseClient they are
 * given.
 */
#include "client/app/login_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client/app/link_label.h"
#include "client/framework/client_helpers.h"
#include "client/framework/enter_moves_on.h"
#include "client/framework/field_focus.h"
#include "client/net/base_client.h"
#include "client/net/message_tools.h"
#include "client/session/sys_config.h"
#include "protocol/ascii.h"

namespace client {

TLoginForm::TLoginForm(TBaseClient& client, QWidget* parent) : QDialog(parent), m_client(client) {
    setWindowTitle(QStringLiteral("Ingreso al Sistema"));
    setObjectName("LoginForm");
    auto* layout = new QGridLayout(this);
    // A fixed border: the box is as large as its rows ask and cannot be
    // resized (no window manager's resize strip along its bottom edge).
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_company = new QComboBox(this);
    m_company->setToolTip(QStringLiteral("Empresa"));
    m_userName = new QLineEdit(this);
    m_userName->setObjectName("UserName");
    m_userName->setToolTip(QStringLiteral("Nombre de Usuario"));
    m_password = new QLineEdit(this);
    m_password->setObjectName("Password");
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setToolTip(QStringLiteral("Password"));
    m_aceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    // A QDialog lets Enter press an autoDefault button. With that off, keyPressEvent alone decides
    // what Enter does.
    m_aceptar->setAutoDefault(false);
    m_cancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    m_cancelar->setAutoDefault(false);
    m_server = new QLabel(this);
    auto* version = new QLabel(QString::fromUtf8(kClientVersionText), this);
    QHBoxLayout* notice = MakerLinksRow(this, m_web, m_mail, QStringLiteral("© Varnolet -"));

    layout->addWidget(new QLabel(QStringLiteral("Empresa:"), this), 0, 0);
    layout->addWidget(m_company, 0, 1, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Usuario:"), this), 1, 0);
    layout->addWidget(m_userName, 1, 1, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Password:"), this), 2, 0);
    layout->addWidget(m_password, 2, 1, 1, 2);
    layout->addWidget(m_aceptar, 3, 1);
    layout->addWidget(m_cancelar, 3, 2);
    layout->addWidget(m_server, 4, 0, 1, 3);
    layout->addWidget(version, 5, 0, 1, 2);
    layout->addLayout(notice, 6, 0, 1, 3);

    // The user name is typed in upper case.
    connect(m_userName, &QLineEdit::textEdited, this, [this](const QString& text) {
        // setText moves the cursor to the end, so its place is put back. Typing "b" between "A"
        // and "C" gives "AbC" with the cursor at 2, then "ABC", still at 2. setText does not emit
        // textEdited, so this handler does not call itself.
        const int at = m_userName->cursorPosition();
        m_userName->setText(text.toUpper());
        m_userName->setCursorPosition(at);
    });
    connect(m_aceptar, &QPushButton::clicked, this, &TLoginForm::btAceptarClick);
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::reject);

    // Without a company from the server, the default entry.
    auto& companies = m_client.Companys();
    // The entry is added to the client's own list, so btAceptarClick finds it there like a company
    // sent by the server.
    if (companies.Count() == 0) {
        auto* fallback = companies.Add();
        fallback->Key = "1";
        fallback->CompanyName = "Control de Quiltera (def)";
    }
    // The list index is stored as the item's data, and btAceptarClick uses it to find the company
    // again. A company "Acme" with person "Ana" reads "Acme - Ana".
    for (int i = 0; i < companies.Count(); ++i) {
        const auto* c = companies.Items(i);
        const QString text = c->PersonName.empty()
                                 ? fromWire(c->CompanyName)
                                 : fromWire(c->CompanyName) + " - " + fromWire(c->PersonName);
        m_company->addItem(text, i);
    }
    m_company->setCurrentIndex(0);
    // With a single company there is nothing to choose.
    m_company->setEnabled(m_company->count() > 1);
    m_server->setText(ServerLine());
    m_userName->setFocus();
}

// The LOGIN callbacks capture `this`, so queries still pending must be cancelled before the dialog
// is gone.
TLoginForm::~TLoginForm() {
    m_client.CancelQueries(this);
}

QString TLoginForm::ServerLine() const {
    return ServerVersionText(m_client) + " - " + fromWire(m_client.ServerComputerName);
}

void TLoginForm::keyPressEvent(QKeyEvent* event) {
    // Enter on "Aceptar" or "Cancelar" presses the one that has the focus.
    if (PressFocusedButton(this, event)) return;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter submits only when both fields are filled; otherwise it moves on. With a user name
        // typed and no password, Enter in the user field goes to the password.
        if (!m_password->text().isEmpty() && !m_userName->text().isEmpty()) {
            m_aceptar->click();
        } else {
            focusNextChild();
        }
        return;
    }
    // Other keys keep the dialog's usual handling, such as Escape to reject.
    QDialog::keyPressEvent(event);
}

// Clears the request first, so no field of an earlier one travels with LOGIN. When no company is
// found, the key "1" is sent, the same as the default entry's. CurrentCompany is set before the
// query goes out, not when the reply arrives.
void TLoginForm::btAceptarClick() {
    auto* company = m_client.Companys().Items(m_company->currentData().toInt());
    auto& request = m_client.RequestMessage();
    request.Clear();
    request.SetAsString("UserName", toWire(m_userName->text()));
    request.SetAsString("Password", toWire(m_password->text()));
    request.SetAsString("COMPANY_UUID", company ? company->Key : std::string("1"));
    m_client.CurrentCompany = company;
    m_client.QueryServerAsync(
        this, "LOGIN", 10, false, [this](TQueryServerQueueItem& item) { LoginFailed(item); },
        [this](TQueryServerQueueItem& item) { LoginSucceeded(item); });
}

// Neither accepts nor rejects the dialog, so the user can try again on the same connection.
void TLoginForm::LoginFailed(TQueryServerQueueItem&) {
    ShowMessage(QStringLiteral("Nombre de usuario o contraseña inválida!"), this);
    // The password is typed again (its whole text selected), so Enter
    // does not send the same one again.
    FocusField(m_password);
}

void TLoginForm::LoginSucceeded(TQueryServerQueueItem& item) {
    auto& reply = item.Reply;
    TSysConfig& session = SysConfigOf(m_client);
    // The reset comes before the assignments, so that nothing of an earlier session remains beside
    // the new values.
    session.ResetForLogin();
    session.PersonID = protocol::trimWhitespace(reply.GetAsString("PersonID"));
    session.UserName = reply.GetAsString("Name");
    session.Computer = reply.GetAsString("Computer");
    session.Company = reply.GetAsInteger("Company");
    session.Branch = reply.GetAsInteger("Branch");
    session.SessionID = reply.GetAsString("SessionID");
    session.CurrencyUUID = reply.GetAsString("DEFAULT_CURRENCY_UUID");
    session.CurrencyMask = reply.GetAsString("DEFAULT_CURRENCY_MASK");
    session.BranchID = reply.GetAsString("BranchID");
    session.BranchName = reply.GetAsString("CURRENT_BRANCH_NAME");
    session.SetPermissions(DetachDataset(reply, 0));
    for (const char* entity :
         {"CURRENCY", "PAYMENT_CONDITION", "COUNTRY", "STATE", "DISTRICT", "CITY"}) {
        // Each entity gives two field names: "CITY" reads DEFAULT_CITY_UUID and DEFAULT_CITY_DESC.
        const std::string prefix = std::string("DEFAULT_") + entity;
        session.AddDefaultValue(entity, reply.GetAsString(prefix + "_UUID"),
                                reply.GetAsString(prefix + "_DESC"));
    }
    m_client.SaveDiscoveredHost();
    // Runs while the dialog is still open but with the session already filled. The callback is
    // optional.
    if (OnLoggedIn) OnLoggedIn();
    accept();
}

// Swaps the first "Versión", 7 characters long, for "Servidor": "Versión 2.0" becomes "Servidor
// 2.0". A text without that word is returned unchanged.
QString ServerVersionText(const TBaseClient& client) {
    QString text = fromWire(client.ServerVersion);
    const int at = text.indexOf(QStringLiteral("Versión"));
    if (at >= 0) text.replace(at, 7, QStringLiteral("Servidor"));
    return text;
}

// Joins both names with a colon, as in "Acme:Ana"; if one is empty the other stands alone, and if
// both are, a fixed text is returned.
QString CompanyDisplayName(const std::string& companyName, const std::string& personName) {
    if (!companyName.empty() && !personName.empty()) {
        return fromWire(companyName) + ":" + fromWire(personName);
    }
    if (!companyName.empty()) return fromWire(companyName);
    if (!personName.empty()) return fromWire(personName);
    return QStringLiteral("No identificada");
}

// The query has no owner and no callbacks, so nothing here handles its answer and the local
// session is cleared at once. A caller about to disconnect must let events run first, as
// RunClientProgram does.
void Logout(TBaseClient& client) {
    client.QueryServerAsync(nullptr, "LOGOUT", 2, true, {}, {});
    SysConfigOf(client).ClearSession();
    client.ReplyMessage().Clear();
}

}  // namespace client
