/*
 * Turns the session's rights into the state of one table window. ApplyFieldRights can run again
 * after each change of rights, because it also brings back controls it had hidden;
 * ApplyOpeningFieldRights only takes away. Both hide a control through hideBehindPlaceholder,
 * which remembers the substitute in the field's Placeholder, and showAgain undoes that.
 * ReleaseWindow ends the window and leaves the controller in Deleting, a mode in which both field
 * passes change nothing.
 */
#include "client/framework/control_object_rights.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/contextual_actions.h"
#include "client/framework/control_object.h"
#include "client/framework/date_edit.h"
#include "client/framework/frame_controls.h"
#include "client/framework/frame_kind_controls.h"
#include "client/framework/mem_table_model.h"
#include "client/framework/nav_bar.h"
#include "client/framework/time_edit.h"
#include "client/net/base_client.h"
#include "client/session/sys_config.h"

namespace client {

namespace {

// One row ties an action name to the right it needs and, through a pointer to member, to the
// command text the table must have. Actions can share a right, as the two print rows do.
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

// Without a current client the answer is no, so a field with a key is then treated as forbidden.
// Callers deal with an empty key before asking.
bool fieldAllows(const std::string& key, const char* access) {
    TBaseClient* client = CurrentClient();
    return client && SysConfigOf(*client).HasAccess(key, access);
}

// An empty control of the same class as the given one (most derived
// classes first); a plain widget for a class not listed.
QWidget* emptyControlLike(QWidget* control, QWidget* parent) {
    // The order matters because qobject_cast also matches base classes: with QDateTimeEdit tested
    // before QTimeEdit, which derives from it, a time field would get a date-and-time placeholder.
    if (qobject_cast<TButtonEdit*>(control)) return new TButtonEdit(parent);
    if (qobject_cast<QLineEdit*>(control)) return new QLineEdit(parent);
    if (qobject_cast<TColourCombo*>(control)) return new TColourCombo(parent);
    if (qobject_cast<QComboBox*>(control)) return new QComboBox(parent);
    if (qobject_cast<QCheckBox*>(control)) return new QCheckBox(parent);
    if (qobject_cast<QSpinBox*>(control)) return new QSpinBox(parent);
    if (qobject_cast<TCurrencyEdit*>(control)) return new TCurrencyEdit(parent);
    if (qobject_cast<QDoubleSpinBox*>(control)) return new QDoubleSpinBox(parent);
    if (qobject_cast<QTimeEdit*>(control)) return new TTimeEdit(parent);
    if (qobject_cast<QDateEdit*>(control)) return new TDateEdit(parent);
    if (qobject_cast<QDateTimeEdit*>(control)) return new TDateTimeEdit(parent);
    if (qobject_cast<QPlainTextEdit*>(control)) return new QPlainTextEdit(parent);
    if (qobject_cast<TRadioGroup*>(control)) return new TRadioGroup(parent);
    if (qobject_cast<TPictureBox*>(control)) return new TPictureBox(parent);
    if (qobject_cast<QLabel*>(control)) return new QLabel(parent);
    if (qobject_cast<QTabWidget*>(control)) return new QTabWidget(parent);
    if (qobject_cast<QTabBar*>(control)) return new QTabBar(parent);
    return new QWidget(parent);
}

// Puts a disabled, empty control of the same class where the control was
// and hides the control.
void hideBehindPlaceholder(TControlObjectField& field, QWidget* control) {
    if (!control) return;
    // The placeholder is made once and kept, so a second pass over a field already hidden just
    // repeats the show and hide.
    if (!field.Placeholder) {
        QWidget* placeholder = emptyControlLike(control, control->parentWidget());
        if (auto* box = qobject_cast<QComboBox*>(placeholder)) box->setCurrentIndex(-1);
        placeholder->setEnabled(false);
        placeholder->setSizePolicy(control->sizePolicy());
        placeholder->setGeometry(control->geometry());
        // With a layout, the swap hands the control's cell to the placeholder; without one, the
        // copied geometry keeps the place.
        if (QWidget* parent = control->parentWidget(); parent && parent->layout())
            parent->layout()->replaceWidget(control, placeholder);
        field.Placeholder = placeholder;
    }
    field.Placeholder->show();
    control->hide();
}

void showAgain(TControlObjectField& field, QWidget* control) {
    if (field.Placeholder) {
        // The control takes its cell back before the placeholder is deleted, as the deletion would
        // remove the cell's item from the layout and leave nothing to replace.
        if (control)
            if (QWidget* parent = field.Placeholder->parentWidget(); parent && parent->layout())
                parent->layout()->replaceWidget(field.Placeholder, control);
        delete field.Placeholder;
        field.Placeholder = nullptr;
    }
    if (control) control->show();
}

void hideColumn(TControlObject& co, const std::string& name) {
    if (!co.GridView || !co.Model) return;
    const auto& columns = co.Model->Columns();
    // The position in Columns() is used as the view's column number, so model and view must keep
    // the same column order.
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
            // With an empty InsertCommand, TBTADD stays disabled even for a user who has the
            // right; TBTPRINT has no command to check and follows the right alone.
            const bool hasCommand = !b.command || !(co.*b.command).empty();
            action->setEnabled(hasCommand && co.HasRight(b.access));
        }
    }
    ApplyContextualSlotRights(co);
}

void ApplyFieldRights(TControlObject& co) {
    const TControlObjectMode mode = co.Mode;
    for (const auto& field : co.Fields) {
        const std::string& key = field->SecurityKey;
        QWidget* control = co.ControlByName(field->Name);
        const bool browse = key.empty() || fieldAllows(key, kSkBrowse);
        switch (mode) {
            case TControlObjectMode::New:
            case TControlObjectMode::Modify: {
                // In a row being entered or changed, a field without a key is left as it is, so a
                // state set elsewhere survives this pass.
                if (key.empty()) break;
                if (!browse) {
                    hideBehindPlaceholder(*field, control);
                    break;
                }
                showAgain(*field, control);
                const char* edit = mode == TControlObjectMode::New ? kSkNewItem : kSkEditItem;
                // Set both ways, so a right regained since the last pass enables the control
                // again.
                if (control) control->setEnabled(fieldAllows(key, edit));
                break;
            }
            case TControlObjectMode::Select:
                if (!browse) hideColumn(co, field->Name);
                break;
            case TControlObjectMode::Browse:
            case TControlObjectMode::NoOk:
            case TControlObjectMode::OwnWindow:
                // In these modes the control and the grid column are hidden together, since either
                // one alone would still show the value.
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

void ApplyOpeningFieldRights(TControlObject& co) {
    const TControlObjectMode mode = co.Mode;
    const char* edit = mode == TControlObjectMode::New      ? kSkNewItem
                       : mode == TControlObjectMode::Modify ? kSkEditItem
                                                            : nullptr;
    // Browse gets through with no edit right to test: its controls can be hidden below but are not
    // disabled.
    if (!edit && mode != TControlObjectMode::Browse) return;
    for (const auto& field : co.Fields) {
        const std::string& key = field->SecurityKey;
        if (key.empty()) continue;
        QWidget* control = co.ControlByName(field->Name);
        if (!fieldAllows(key, kSkBrowse)) {
            hideBehindPlaceholder(*field, control);
        } else if (edit && control && !fieldAllows(key, edit)) {
            control->setEnabled(false);  // it keeps showing the descriptor's value
        }
    }
}

void ReleaseWindow(TControlObject& co, const QString& reason) {
    if (!co.Form || co.Mode == TControlObjectMode::Deleting) return;
    // Going, before the box: a push or rights change handled while it is
    // up, or before the window is freed, finds nothing to do here (no
    // second box, no second release).
    co.Mode = TControlObjectMode::Deleting;
    co.OnCanClose = nullptr;  // the window goes, asked or not
    // The form is held in a QPointer and the controller is not touched after the box, because
    // events handled while the box is up may free either one.
    const QPointer<TBaseForm> form = co.Form;
    form->SetReleased();
    ShowError(reason, form);
    // Freed once the loops under way (a dialog or list it opened) have
    // returned; its own dialogs close now (CloseWindow).
    if (form) form->CloseWindow();
}

}  // namespace client
