/*
 * Builds the row commands of a controller's window and keeps them up to date. BuildItems turns the
 * controller's actions into menu and bar items and remembers each in m_components; the fixed slots
 * are QActions found by object name, which BindContextualSlots connects to controller methods. On
 * a row change UpdateContextualRow reads STATUS and refreshes both kinds: slots through the
 * behaviour bits, actions through IsEnabled. Pushes take another path: Process hands one message
 * to the processors that accept it.
 */
#include "client/framework/contextual_actions.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QTableView>
#include <QToolBar>
#include <algorithm>

#include "client/framework/base_form.h"
#include "client/framework/control_object.h"

namespace client {

namespace {

// The contextual slots: a COA/ACT name and the behaviour bit that shows it.
struct ContextualSlot {
    // Without its COA or ACT prefix; UpdateContextualItems adds both.
    const char* name;
    uint16_t bit;
};
constexpr ContextualSlot kSlots[] = {
    {"ACCOUNTS", 0x0008},         {"ARTICLEHISTORY", 0x0010},         {"INVOICEBUDGET", 0x0100},
    {"REMITBUDGET", 0x0200},      {"ADDEMPLOYEEOBSERVATION", 0x0400}, {"ADDEMPLOYEEACCESS", 0x0800},
    {"EMPLOYEEACCESSES", 0x1000}, {"EMPLOYEEOBSERVATIONS", 0x2000},   {"RECEIPTPRINT", 0x0001},
};
// Kept out of kSlots because the annul items also depend on the row's STATUS.
constexpr uint16_t kAnnulBit = 0x0004;

// The navigation bar's "Contextual" group of a grid window, else a bar of
// that name (made when missing).
QWidget* contextualBar(QWidget* window) {
    if (auto* group = window->findChild<QWidget*>(QString::fromLatin1(kContextualGroupName)))
        return group;
    if (auto* bar = window->findChild<QToolBar*>(QString::fromLatin1(kContextualBarName)))
        return bar;
    // The object name is what later calls search by, so the bar is made once per window. Only a
    // QMainWindow gives it a place in a toolbar area; in other windows it is a plain child.
    auto* bar = new QToolBar(QString::fromLatin1(kContextualBarName), window);
    bar->setObjectName(QString::fromLatin1(kContextualBarName));
    if (auto* main = qobject_cast<QMainWindow*>(window)) main->addToolBar(Qt::LeftToolBarArea, bar);
    return bar;
}

QMenu* actionPopUp(QWidget* window) {
    if (auto* menu = window->findChild<QMenu*>(QString::fromLatin1(kActionPopUpName))) return menu;
    auto* menu = new QMenu(window);
    menu->setObjectName(QString::fromLatin1(kActionPopUpName));
    if (auto* grid = window->findChild<QTableView*>(QStringLiteral("MainGrid"))) {
        // Hooked only when the menu is made here: a menu already in the window is returned as it
        // is. The signal's point is in viewport coordinates, hence the mapping through the
        // viewport.
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(
            grid, &QWidget::customContextMenuRequested, menu,
            [menu, grid](const QPoint& at) { menu->popup(grid->viewport()->mapToGlobal(at)); });
    }
    return menu;
}

}  // namespace

TcustomContextualAction* TContextualActions::Items(int index) const {
    return index >= 0 && index < Count() ? m_actions[index].get() : nullptr;
}

QAction* TContextualActions::BarComponents(int index) const {
    return index >= 0 && index < BarComponentCount() ? m_components[index].first.data() : nullptr;
}

// Each call adds and registers a new pair of items per action, so a second call on the same window
// would double them. Captions are read here, OnExecute only at the click, so a handler may be set
// later.
void TContextualActions::BuildItems(QWidget* window) {
    if (!window || m_actions.empty()) return;
    QMenu* popUp = actionPopUp(window);
    QWidget* bar = contextualBar(window);
    popUp->addSeparator();
    for (const auto& action : m_actions) {
        // The raw pointer held by the click handler stays good when m_actions grows, since only
        // the unique_ptrs move.
        TcustomContextualAction* target = action.get();
        for (QWidget* holder : {static_cast<QWidget*>(popUp), static_cast<QWidget*>(bar)}) {
            auto* item = new QAction(target->Caption, holder);
            holder->addAction(item);
            QObject::connect(item, &QAction::triggered, item, [target, item] {
                if (target->OnExecute) target->OnExecute(item);
            });
            RegisterBarComponent(item, target);
        }
    }
    bar->setVisible(true);
}

void TContextualActions::UpdateItems() const {
    for (const auto& [item, action] : m_components) {
        // The window may have destroyed the item already; its QPointer is then null.
        if (!item || !action) continue;
        const bool enabled = action->IsEnabled();
        item->setEnabled(enabled);
        item->setVisible(enabled);
    }
}

// Finds items by upper-cased object name, so the names passed to show must be upper-case too.
// Behaviour 0x0101 shows INVOICEBUDGET and RECEIPTPRINT and hides the other slots; an empty
// rowStatus leaves the annul items to their bit alone.
void UpdateContextualItems(QWidget* window, uint16_t behaviour, const std::string& rowStatus) {
    if (!window) return;
    auto show = [window](const QString& name, bool visible) {
        for (QAction* a : window->findChildren<QAction*>())
            if (a->objectName().toUpper() == name) a->setVisible(visible);
    };
    const bool annul = (behaviour & kAnnulBit) && rowStatus != "D";
    show(QStringLiteral("COAANNUL"), annul);
    show(QStringLiteral("ACTANNUL"), annul);
    for (const ContextualSlot& s : kSlots) {
        const bool visible = (behaviour & s.bit) != 0;
        show(QStringLiteral("COA") + QLatin1String(s.name), visible);
        show(QStringLiteral("ACT") + QLatin1String(s.name), visible);
    }
}

namespace {

// The contextual slots of the navigation bar and the operation each runs.
struct SlotOperation {
    const char* name;
    void (TControlObject::*operation)();
};
// ACTPOSBUDGET has no row in kSlots, so UpdateContextualItems leaves its visibility alone.
constexpr SlotOperation kSlotOperations[] = {
    {"ACTRECEIPTPRINT", &TControlObject::ReceiptPrint},
    {"ACTANNUL", &TControlObject::Annul},
    {"ACTARTICLEHISTORY", &TControlObject::ArticleHistory},
    {"ACTINVOICEBUDGET", &TControlObject::InvoiceBudget},
    {"ACTREMITBUDGET", &TControlObject::RemitBudget},
    {"ACTPOSBUDGET", &TControlObject::PosBudget},
    {"ACTADDEMPLOYEEACCESS", &TControlObject::AddEmployeeAccess},
    {"ACTADDEMPLOYEEOBSERVATION", &TControlObject::AddEmployeeObservation},
    {"ACTEMPLOYEEACCESSES", &TControlObject::ShowEmployeeAccesses},
    {"ACTEMPLOYEEOBSERVATIONS", &TControlObject::ShowEmployeeObservations},
};

}  // namespace

// Every call connects again, so a second one would run an operation twice per click. The
// controller is the connection's context: its end cuts the link before the captured reference
// dangles. Only ACT names are matched here.
void BindContextualSlots(TControlObject& co) {
    if (!co.Form) return;
    for (QAction* action : co.Form->findChildren<QAction*>()) {
        const QString name = action->objectName().toUpper();
        for (const SlotOperation& slot : kSlotOperations) {
            if (name != QLatin1String(slot.name)) continue;
            QObject::connect(action, &QAction::triggered, &co,
                             [&co, operation = slot.operation] { (co.*operation)(); });
        }
    }
    // Until a row is current the slots show as the controller's behaviour says.
    UpdateContextualItems(co.Form, co.Behaviour, {});
}

void ApplyContextualSlotRights(TControlObject& co) {
    if (!co.Form) return;
    for (QAction* action : co.Form->findChildren<QAction*>()) {
        QString name = action->objectName().toUpper();
        // COAANNUL becomes ACTANNUL, so both twins get the one answer for the ACT name.
        if (name.startsWith(QLatin1String("COA"))) name = QStringLiteral("ACT") + name.mid(3);
        for (const SlotOperation& slot : kSlotOperations) {
            if (name == QLatin1String(slot.name))
                action->setEnabled(co.ContextualSlotAllowed(slot.name));
        }
    }
}

void HideEmptyContextualGroup(TControlObject& co) {
    if (!co.Form || co.Actions.Count() > 0) return;
    if (co.Mode != TControlObjectMode::Browse && co.Mode != TControlObjectMode::Select) return;
    if (co.Behaviour != 0 && co.Behaviour != behaviour::kDefault) return;
    if (auto* group = co.Form->findChild<QWidget*>(QString::fromLatin1(kContextualGroupName)))
        group->hide();
}

void UpdateContextualRow(TControlObject& co) {
    // status stays empty with no dataset, past the last row, without a STATUS field or on a null;
    // the annul items then follow their bit.
    std::string status;
    if (co.GridDataSet && !co.GridDataSet->eof()) {
        const int field = co.GridDataSet->fieldIndex("STATUS");
        if (field >= 0 && !co.GridDataSet->isNull(field)) status = co.GridDataSet->asString(field);
    }
    UpdateContextualItems(co.Form, co.Behaviour, status);
    co.Actions.UpdateItems();
}

bool TMessageProcessors::HandlesCommand(const TMessageProcessor& processor,
                                        const std::string& command) {
    return std::find(processor.Commands.begin(), processor.Commands.end(), command) !=
           processor.Commands.end();
}

void TMessageProcessors::Process(protocol::TClientServerMessage& message) {
    // Copied before the loop: a processor may change the message, and later ones then see the
    // change, but the command they are matched by stays the same.
    const std::string command = message.GetAsString("Server");
    for (const auto& p : m_processors) {
        const bool runs = p->Commands.empty() ? !p->TriggerParameter.empty() &&
                                                    message.GetAsBoolean(p->TriggerParameter)
                                              : HandlesCommand(*p, command);
        if (runs) p->Process(message);
    }
}

}  // namespace client
