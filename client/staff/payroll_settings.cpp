/*
 * Window and controller for one stored text, the payroll database address. PrepareForm blanks the
 * editor, disables "Aceptar" and sends the load; only a successful reply fills the editor, sets
 * m_loaded and enables the button again. Saving runs from the TBTOK action, which F10, the button
 * and Enter all trigger, so disabling that one action blocks all three. A successful save ends by
 * triggering TBTCLOSE. The window and the controller find each other's actions by object name, so
 * those names must stay in step.
 */
#include "client/staff/payroll_settings.h"

#include <QAction>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/framework/client_helpers.h"
#include "client/net/base_client.h"
#include "protocol/ascii.h"

namespace client::staff {

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

TFrmSUELDOS_CONFIG::TFrmSUELDOS_CONFIG(QWidget* parent) : TBaseForm(parent) {
    setObjectName(QStringLiteral("TFrmSUELDOS_CONFIG"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(QStringLiteral("Menu"), this);
    bar->setObjectName(QStringLiteral("Menu"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The object names are what keyPressEvent and the controller look up with findChild. "Cerrar"
    // gets an empty key sequence, which leaves it without a shortcut.
    for (auto [name, caption, key] : {std::tuple{"TBTCLOSE", "Cerrar", QKeySequence()},
                                      std::tuple{"TBTOK", "Aceptar", QKeySequence(Qt::Key_F10)}}) {
        auto* action = new QAction(u(caption), bar);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(u(caption));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        bar->addAction(action);
    }
    layout->addWidget(bar);
    auto* form = new QFormLayout;
    m_base = new QLineEdit(this);
    m_base->setObjectName(QStringLiteral("BASE"));
    // Shown only while the editor is empty; it is never part of text(), so it cannot be saved by
    // mistake.
    m_base->setPlaceholderText(u("servidor:/ruta/a/la/base.fdb"));
    m_base->setMinimumWidth(360);
    form->addRow(u("Base:"), m_base);
    layout->addLayout(form);
    layout->addStretch(1);
    resize(480, 150);
}

void TFrmSUELDOS_CONFIG::keyPressEvent(QKeyEvent* event) {
    // Enter in the editor saves, as "Aceptar" does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_base->hasFocus()) {
        // Goes through the action instead of saving directly, so Enter does nothing while the
        // address has not loaded.
        if (auto* ok = findChild<QAction*>(QStringLiteral("TBTOK")); ok && ok->isEnabled())
            ok->trigger();
        // The key is consumed even when the action is disabled, so Enter in the editor never
        // reaches the base form.
        event->accept();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

const TFormClass TFrmSUELDOS_CONFIGClass{"TFrmSUELDOS_CONFIG", [](QWidget* parent) -> TBaseForm* {
                                             return new TFrmSUELDOS_CONFIG(parent);
                                         }};

TControlObjectSUELDOS_CONFIG::TControlObjectSUELDOS_CONFIG() : TControlObject(kClassName) {
    SecurityKey = "SI_SUELDOS";
    BrowseCaption = u("Configurar exportación a Sueldos");
    UpdateCommand = "SUELDOS_CONFIG_UPDATE";
    FormClass = &TFrmSUELDOS_CONFIGClass;
    AuditTable = "SUELDOS_CONFIG";
}

// Does nothing without a window, so reply handlers may call it without checking Form themselves.
void TControlObjectSUELDOS_CONFIG::setSaveEnabled(bool enabled) {
    if (!Form) return;
    if (auto* ok = Form->findChild<QAction*>(QStringLiteral("TBTOK"))) ok->setEnabled(enabled);
}

void TControlObjectSUELDOS_CONFIG::FrameCreated() {
    TControlObject::FrameCreated();
    if (!Form) return;
    if (auto* ok = Form->findChild<QAction*>(QStringLiteral("TBTOK")))
        connect(ok, &QAction::triggered, this, [this] { SaveBase(); });
}

// The reset comes before the request: if the reply were handled inside Send, disabling afterwards
// would undo what the success handler had just enabled.
void TControlObjectSUELDOS_CONFIG::PrepareForm() {
    TControlObject::PrepareForm();
    if (auto* form = qobject_cast<TFrmSUELDOS_CONFIG*>(Form)) {
        form->setWindowTitle(BrowseCaption);
        form->Base()->clear();
        form->Base()->setFocus();
    }
    m_loaded = false;
    setSaveEnabled(false);
    LoadBase();
}

void TControlObjectSUELDOS_CONFIG::LoadBase() {
    // Load and save fill the same request message, so each clears what the other left.
    RequestMessage().Clear();
    Send(
        "SUELDOS_CONFIG_INFO",
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            const std::string text = reply.GetAsString("ERROR_MSG");
            ShowError(text.empty() ? RequestErrorText(reply.Code, text) : fromWire(text));
            emit requestFailed(reply.Code);
        },
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            QString base;
            // No dataset, no row, no BASE column and a null cell all give an empty editor and
            // still count as loaded, so a first address can be entered.
            if (reply.DatasetCount() > 0 && !reply.Dataset(0).isEmpty()) {
                const protocol::MemTable& rows = reply.Dataset(0);
                const int f = rows.fieldIndex("BASE");
                if (f >= 0 && !rows.isNull(0, f)) base = fromWire(rows.cellAsString(0, f));
            }
            if (auto* form = qobject_cast<TFrmSUELDOS_CONFIG*>(Form)) form->Base()->setText(base);
            m_loaded = true;
            setSaveEnabled(true);
            emit baseLoaded();
        });
}

void TControlObjectSUELDOS_CONFIG::SaveBase() {
    auto* form = qobject_cast<TFrmSUELDOS_CONFIG*>(Form);
    // Checks m_loaded as well as the button state, because SaveBase is public and can be called
    // without the action.
    if (!form || !m_loaded) return;
    RequestMessage().Clear();
    RequestMessage().SetAsString("BASE", toWire(form->Base()->text()));
    Send(
        UpdateCommand,
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            const std::string text = reply.GetAsString("ERROR_MSG");
            ShowError(text.empty() ? RequestErrorText(reply.Code, text) : fromWire(text));
            emit requestFailed(reply.Code);
        },
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage&) {
            ShowInformation(u("La base se ha configurado correctamente."));
            // Emitted before closing, because the window owns this controller and closing may end
            // both. Form is tested again afterwards since a listener may have closed the window.
            emit baseSaved();
            if (Form) {
                if (auto* close = Form->findChild<QAction*>(QStringLiteral("TBTCLOSE")))
                    close->trigger();
            }
        });
}

}  // namespace client::staff
