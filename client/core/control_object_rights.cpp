/*
 * Turns the user's rights into what a control object's window shows and lets be used.
 * ApplyButtonRights sets the toolbar and menu actions from a right and a command; ApplyFieldRights
 * works through the fields and, depending on the object's mode, hides, shows or disables their
 * controls and grid columns. A hidden control leaves a placeholder in its field, which a later
 * pass uses to bring the control back. ReleaseWindow closes the window without asking.
 */
#include "client/core/control_object_rights.h"

#include <QAction>
#include <QLayout>
#include <QLineEdit>
#include <QTableView>

#include "client/core/base_client.h"
#include "client/core/base_form.h"
#include "client/core/control_object.h"
#include "client/core/mem_table_model.h"
#include "client/core/nav_bar.h"

namespace client {

namespace {

// Ties an action's upper-case object name to the right it needs and, through a member pointer, to
// the command text of the control object that must not be empty.
struct ButtonRight {
    const char* action;
    const char* access;
    std::string TControlObject::*command;  // nullptr: no command needed
};
const ButtonRight kButtonRights[] = {
    {"TBTADD", kSkNewItem, &TControlObject::InsertCommand},
    {"TBTMODIFY", kSkEditItem, &TControlObject::UpdateCommand},
    {"TBTDELETE", kSkDelItem, &TControlObject::DeleteCommand},
    {"TBTPRINT", kSkPrint, nullptr},
    {"ACTPRINTPREVIEW", kSkPrint, nullptr},
    {"TBTEXPORTEXCEL", kSkExport, nullptr},
    {"TBTAUDIT", kSkAudit, nullptr},
};

// Without a current client the answer is no, so a field with a security key stays closed rather
// than open.
bool fieldAllows(const std::string& key, const char* access) {
    TBaseClient* client = CurrentClient();
    return client && client->SysConfig().HasAccess(key, access);
}

// Puts a disabled, empty editor where the control was and hides the control.
void hideBehindPlaceholder(TControlObjectField& field, QWidget* control) {
    if (!control) return;
    // A second pass while the placeholder exists reuses it. The copied geometry matters where the
    // parent has no layout to place the new editor.
    if (!field.Placeholder) {
        auto* placeholder = new QLineEdit(control->parentWidget());
        placeholder->setEnabled(false);
        placeholder->setGeometry(control->geometry());
        if (QWidget* parent = control->parentWidget(); parent && parent->layout())
            parent->layout()->replaceWidget(control, placeholder);
        field.Placeholder = placeholder;
    }
    field.Placeholder->show();
    control->hide();
}

void showAgain(TControlObjectField& field, QWidget* control) {
    if (field.Placeholder) {
        if (control)
            if (QWidget* parent = field.Placeholder->parentWidget(); parent && parent->layout())
                parent->layout()->replaceWidget(field.Placeholder, control);
        // Clearing the pointer after the delete lets the next hideBehindPlaceholder create a fresh
        // one instead of touching a freed widget.
        delete field.Placeholder;
        field.Placeholder = nullptr;
    }
    if (control) control->show();
}

void hideColumn(TControlObject& co, const std::string& name) {
    if (!co.GridView || !co.Model) return;
    const auto& columns = co.Model->Columns();
    // The position in Columns() is used as the view's column number, so the two orders must agree.
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].Field == name) co.GridView->setColumnHidden(static_cast<int>(i), true);
}

}  // namespace

void ApplyButtonRights(TControlObject& co) {
    if (!co.Form) return;
    for (QAction* action : co.Form->findChildren<QAction*>()) {
        const QString name = NavItemTwin(action->objectName().toUpper());
        for (const ButtonRight& b : kButtonRights) {
            if (name != QLatin1String(b.action)) continue;
            // Both conditions must hold: TBTDELETE stays disabled with an empty DeleteCommand even
            // if the user may delete, while TBTPRINT has no command pointer and depends on its
            // right alone.
            const bool hasCommand = !b.command || !(co.*b.command).empty();
            action->setEnabled(hasCommand && co.HasRight(b.access));
        }
    }
}

void ApplyFieldRights(TControlObject& co) {
    const TControlObjectMode mode = co.Mode;
    for (const auto& field : co.Fields) {
        const std::string& key = field->SecurityKey;
        QWidget* control = co.ControlByName(field->Name);
        // A field without a key is open to everybody, and the rights are not even asked.
        const bool browse = key.empty() || fieldAllows(key, kSkBrowse);
        switch (mode) {
            case TControlObjectMode::New:
            case TControlObjectMode::Modify: {
                // Leaves the control's enabled state as it was, since no right governs this field.
                if (key.empty()) break;
                if (!browse) {
                    hideBehindPlaceholder(*field, control);
                    break;
                }
                showAgain(*field, control);
                const char* edit = mode == TControlObjectMode::New ? kSkNewItem : kSkEditItem;
                // A field that may be browsed but not edited stays visible and is greyed out; in
                // New mode the new-item right decides, in Modify the edit right.
                if (control) control->setEnabled(fieldAllows(key, edit));
                break;
            }
            case TControlObjectMode::Select:
                if (!browse) hideColumn(co, field->Name);
                break;
            case TControlObjectMode::Browse:
            case TControlObjectMode::NoOk:
            case TControlObjectMode::OwnWindow:
                if (!browse) {
                    hideBehindPlaceholder(*field, control);
                    hideColumn(co, field->Name);
                } else {
                    showAgain(*field, control);
                }
                break;
            default:
                break;
        }
    }
}

void ReleaseWindow(TControlObject& co) {
    if (!co.Form) return;
    // Going: later pushes and rights changes (which may come before the
    // window is freed) find nothing to do here.
    co.Mode = TControlObjectMode::Deleting;
    co.OnCanClose = nullptr;  // the window goes, asked or not
    co.Form->CloseWindow();
}

}  // namespace client
