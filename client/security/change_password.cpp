/*
 * Builds the modal password window and sends the typed change to the server. The window lays out
 * three masked fields and two bar actions; the controller finds the accept action by its object
 * name once the frame exists and ties it to the check. That check compares the new text with its
 * confirmation, then tests its length, and then fills the request with the old and the new
 * password. The reply ends in an error message that leaves the window open, or in a notice, a
 * signal and the closing of the window.
 */
#include "client/security/change_password.h"

#include <QAction>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "client/framework/client_helpers.h"
#include "client/net/base_client.h"

namespace client::security {

namespace {

QLineEdit* passwordEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The object name given here is the key by which findChild() reaches the action later, so a
// renamed button loses its click and its F10 handling without a build error. An empty key sequence
// leaves the action without a shortcut.
QAction* barAction(QToolBar* bar, const char* name, const char* caption, const QKeySequence& key) {
    auto* action = new QAction(QString::fromUtf8(caption), bar);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    bar->addAction(action);
    return action;
}

}  // namespace

TFrmChangePassword::TFrmChangePassword(QWidget* parent) : TBaseForm(parent) {
    setObjectName(QStringLiteral("TFrmChangePassword"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(QStringLiteral("Menu"), this);
    bar->setObjectName(QStringLiteral("Menu"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    barAction(bar, "TBTOKPASSWORD", "Aceptar", QKeySequence(Qt::Key_F10));
    barAction(bar, "TBTCLOSE", "Cerrar", QKeySequence());
    layout->addWidget(bar);

    auto* form = new QFormLayout;
    m_user = passwordEdit(this, "UserPassword");
    m_new = passwordEdit(this, "NewPassword");
    m_confirm = passwordEdit(this, "ConfirmPassword");
    form->addRow(QString::fromUtf8("Ingrese Contraseña actual:"), m_user);
    form->addRow(QString::fromUtf8("Ingrese Nueva Contraseña:"), m_new);
    form->addRow(QString::fromUtf8("Confirmar Contraseña:"), m_confirm);
    layout->addLayout(form);
    layout->addStretch(1);
    setWindowModality(Qt::ApplicationModal);
    // The width is the size hint but at least 360: a hint of 300 opens at 360, one of 420 stays at
    // 420.
    resize(std::max(360, sizeHint().width()), sizeHint().height());
}

void TFrmChangePassword::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F10) {
        // F10 goes through the action's trigger(), so the key and the button end in the same
        // ChangeClick().
        if (auto* ok = findChild<QAction*>(QStringLiteral("TBTOKPASSWORD"))) ok->trigger();
        event->accept();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

const TFormClass TFrmChangePasswordClass{"TFrmChangePassword", [](QWidget* parent) -> TBaseForm* {
                                             return new TFrmChangePassword(parent);
                                         }};

TControlObjectChangePassword::TControlObjectChangePassword() : TControlObject(kClassName) {
    SecurityKey = "SI_USER_CHANGEPASS";
    BrowseCaption = QString::fromUtf8("Cambiar Contraseña");
    UpdateCommand = "ChangePassword_UPDATE";
    FormClass = &TFrmChangePasswordClass;
}

void TControlObjectChangePassword::FrameCreated() {
    TControlObject::FrameCreated();
    if (!Form) return;
    if (auto* ok = Form->findChild<QAction*>(QStringLiteral("TBTOKPASSWORD"))) {
        connect(ok, &QAction::triggered, this, [this] { ChangeClick(); });
    }
}

void TControlObjectChangePassword::ChangeClick() {
    auto* form = qobject_cast<TFrmChangePassword*>(Form);
    if (!form) return;
    const QString typed = form->NewPassword()->text();
    // The comparison comes before the length test, so "abc" against "abd" reports the difference,
    // "abc" typed twice fails on length (3 <= 3), and "abcd" typed twice is sent.
    if (typed != form->ConfirmPassword()->text()) {
        ShowError(QString::fromUtf8("La contraseña difiere de la Confirmación."));
        return;
    }
    if (typed.size() <= 3) {
        ShowError(QString::fromUtf8("La contraseña debe ser mayor a 3 caracteres."));
        return;
    }
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    request.SetAsString("OLD_PASSWORD", toWire(form->UserPassword()->text()));
    request.SetAsString("NEW_PASSWORD", toWire(typed));
    Send(
        UpdateCommand,
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            const std::string text = reply.GetAsString("ERROR_MSG");
            // A reply without its own text falls back to the text for its code.
            ShowError(text.empty() ? RequestErrorText(reply.Code, text) : fromWire(text));
            emit requestFailed(reply.Code);
        },
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage&) {
            ShowInformation(QString::fromUtf8("La contraseña se ha cambiado correctamente."));
            emit passwordChanged();
            if (ConfirmClose() && Form) Form->CloseWindow();
        });
}

}  // namespace client::security
