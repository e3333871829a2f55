// TControlObject: the window's buttons, saving, closing, deleting and the
// lookups into other tables.

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/control_object_caches.h"
#include "client/framework/control_object_output.h"
#include "client/framework/control_object_params.h"
#include "client/framework/control_object_rights.h"
#include "client/framework/edit_mask.h"
#include "client/framework/enter_moves_on.h"
#include "client/framework/field_box.h"
#include "client/framework/field_focus.h"
#include "client/framework/frame_controls.h"
#include "client/framework/grid_form.h"
#include "client/framework/lookup_records.h"
#include "client/framework/mem_table_model.h"
#include "client/framework/nav_bar.h"
#include "client/net/base_client.h"
#include "client/net/message_tools.h"
#include "protocol/message_fields.h"

namespace client {

namespace {

constexpr size_t kKeyLength = 22;

QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

bool sameName(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

void TControlObject::BindToolbar() {
    if (!Form) return;
    const bool hasFrame = ActiveFrameClass != nullptr;
    auto* grid = qobject_cast<TFrmGrilla*>(Form);
    for (QAction* action : Form->findChildren<QAction*>()) {
        // A navigation item is bound as the button it stands for.
        const QString name = NavItemTwin(action->objectName().toUpper());
        auto bind = [&](TButtonMask bit, const std::string& command, auto work) {
            action->setVisible(ButtonMask & bit);
            action->setEnabled(!command.empty());
            if (!command.empty()) connect(action, &QAction::triggered, this, work);
        };
        auto show = [&](bool visible, auto work) {
            action->setVisible(visible);
            connect(action, &QAction::triggered, this, work);
        };
        auto move = [this](int step) {
            const int rows = Model ? Model->rowCount() : 0;
            if (!GridView || !Proxy || rows == 0) return;
            const int current =
                GridView->currentIndex().isValid() ? GridView->currentIndex().row() : 0;
            const int target = step == -2  ? 0
                               : step == 2 ? rows - 1
                                           : std::clamp(current + step, 0, rows - 1);
            GridView->setCurrentIndex(Proxy->index(target, 0));
        };
        if (name == "TBTADD") {
            bind(button_mask::kAdd, InsertCommand, [this] { AddClick(); });
        } else if (name == "TBTMODIFY") {
            bind(button_mask::kModify, UpdateCommand, [this] { ModifyClick(); });
        } else if (name == "TBTDELETE") {
            bind(button_mask::kDelete, DeleteCommand, [this] { DeleteSelected(); });
        } else if (name == "TBTDETAIL") {
            action->setChecked(true);
            show((ButtonMask & button_mask::kDetail) && hasFrame, [this, grid, action](bool on) {
                if (!grid) return;
                const bool wasVisible = DetailVisible;
                grid->SetDetailVisible(on);
                DetailVisible = !grid->FramePanel()->isHidden();
                action->setChecked(DetailVisible);  // a refused change leaves the button as it was
                if (!DetailVisible || wasVisible) return;
                // Shown again: the row may have changed while the frame was away.
                if (!CurrentUUID.empty()) LoadRecord();
                FillFrameFromRow(nullptr);
            });
        } else if (name == "TBTGRID") {
            action->setChecked(true);
            show((ButtonMask & button_mask::kGrid) && hasFrame, [this, grid, action](bool on) {
                if (!grid) return;
                grid->SetGridVisible(on);
                GridVisible = !grid->PanelGrilla()->isHidden();
                action->setChecked(GridVisible);
            });
        } else if (name == "TBTMULTISELECT") {
            show((ButtonMask & button_mask::kMultiSelect) && hasFrame,
                 [this] { SwitchMultiSelect(); });
        } else if (name == "TBTCLOSE") {
            show(ButtonMask & button_mask::kClose, [this] {
                if (ConfirmClose() && Form) Form->CloseWindow();
            });
        } else if (name == "TBTOK") {
            show(Mode != TControlObjectMode::NoOk, [this] { Save(); });
        } else if (name == "TBTFIRST") {
            show(ButtonMask & button_mask::kFirst, [move] { move(-2); });
        } else if (name == "TBTPREVIOUS") {
            show(ButtonMask & button_mask::kPrevious, [move] { move(-1); });
        } else if (name == "TBTNEXT") {
            show(ButtonMask & button_mask::kNext, [move] { move(1); });
        } else if (name == "TBTLAST") {
            show(ButtonMask & button_mask::kLast, [move] { move(2); });
        } else if (name == "TBTFIND") {
            show(true, [this] { BuildFindWhere(); });
        } else if (name == "TBTREFRESH") {
            show(ButtonMask & button_mask::kRefresh, [this] { Refresh(); });
        } else if (name == "TBTEXPORTEXCEL") {
            action->setVisible(ButtonMask & button_mask::kExportExcel);
        } else if (name == "TBTPRINT") {
            action->setVisible(ButtonMask & button_mask::kPrint);
        } else if (name == "TBTAUDIT") {
            action->setVisible(!AuditTable.empty() && HasRight(kSkAudit));
        } else if (name == "TBTCONTINUOUS") {
            show(Mode == TControlObjectMode::New,
                 [this, action] { ContinuousAdd = action->isChecked(); });
        }
    }
    BindOutputActions(*this);
    BindContextualSlots(*this);
    // The buttons follow the session's rights as they are now (a rights push
    // that arrived before this window opened included).
    ApplyButtonRights(*this);
    // Row actions act on the grid's row: an add or modify window has none
    // (and no bar to hold them).
    if (Mode == TControlObjectMode::Browse || Mode == TControlObjectMode::Select)
        Actions.BuildItems(Form);
}

void TControlObject::AddClick() {
    if (!(ButtonMask & button_mask::kAdd) || !OwnClass) return;
    const bool modal = Mode == TControlObjectMode::New || Mode == TControlObjectMode::Modify ||
                       Mode == TControlObjectMode::Select;
    std::string added;
    New(*OwnClass, ActiveFrameClass, modal, &added);
    // In a select window the row just added is the one to choose.
    if (Mode == TControlObjectMode::Select && !added.empty()) {
        m_addedToChoose = added;
        focusAddedRow();
    }
}

void TControlObject::focusAddedRow() {
    if (m_addedToChoose.empty() || !Model || !GridView) return;
    const int row = Model->FindRow("UUID", m_addedToChoose);
    if (row < 0) return;  // its push is still on the way
    m_addedToChoose.clear();
    SelectRow(row);
    GridView->setFocus(Qt::OtherFocusReason);
}

void TControlObject::ModifyClick() {
    if (!GridDataSet || GridDataSet->isEmpty() || !(ButtonMask & button_mask::kModify) ||
        !OwnClass) {
        return;
    }
    const bool modal = Mode == TControlObjectMode::New || Mode == TControlObjectMode::Modify ||
                       Mode == TControlObjectMode::Select;
    std::string ignored;
    Edit(*OwnClass, ActiveFrameClass, CurrentUUID, &ignored, modal, {}, CurrentRowKey);
}

void TControlObject::Save() {
    if (Mode != TControlObjectMode::New && Mode != TControlObjectMode::Modify) return;
    if (!Frame && !Form) return;
    // The right may have been withdrawn while the window was open.
    if (!HasRight(Mode == TControlObjectMode::New ? kSkNewItem : kSkEditItem)) {
        ShowError(utf8(kNoRightsText));
        return;
    }
    // Ok or F10 pressed inside a lookup typed into: the text is looked up
    // first and the save follows, so that what was typed is what is stored.
    m_saveAfterLookups = false;
    if (lookUpTypedFields()) {
        m_saveAfterLookups = true;
        return;
    }
    if (!ReadyToSave()) return;
    if (OnBeforeSave) OnBeforeSave(*this);
    // Saving before the row's children arrived would send none and the
    // server would drop them all.
    if (!DetailCachesReady()) {
        ShowError(utf8(kDetailsNotLoadedText));
        return;
    }
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    CollectDetailCaches(request);
    CollectFrame(request);
    if (!CollectedFrameAcceptable()) {
        emit requestFailed(0);
        return;
    }
    if (!requiredFieldsFilled(request) || !periodsInOrder(request)) return;
    std::string command = InsertCommand;
    if (Mode == TControlObjectMode::Modify) {
        request.SetAsString("UUID", CurrentUUID);
        // Which of the key's rows the window shows, and so changes.
        if (!RowKeyField.empty() && !CurrentRowKey.empty())
            request.SetAsString(RowKeyField, CurrentRowKey);
        command = UpdateCommand;
    }
    Send(
        command, [this](auto&, auto& reply) { saveFailed(reply); },
        [this](auto&, auto& reply) { SaveSucceeded(reply); });
}

bool TControlObject::requiredFieldsFilled(const protocol::TClientServerMessage& request) {
    for (const auto& [name, caption] : m_required) {
        if (!fromWire(request.GetAsString(name)).trimmed().isEmpty()) continue;
        QString shown = QString::fromUtf8(caption.c_str());
        if (shown.isEmpty())
            if (const TControlObjectField* field = Fields.FieldByName(name))
                shown = field->CaptionText();
        if (shown.isEmpty()) shown = QString::fromStdString(name);
        ShowFieldError(utf8("Falta completar el campo \"%1\".").arg(shown), entryControlOf(name));
        return false;
    }
    return true;
}

bool TControlObject::periodsInOrder(const protocol::TClientServerMessage& request) {
    // A side is its date plus the time of day of its time field; an unset
    // date (zero) is not compared.
    const auto instant = [&](const std::string& date, const std::string& time) -> int64_t {
        if (!request.HasParam(date)) return 0;
        const protocol::DateTime day = request.GetAsDateTime(date);
        if (day.milliseconds() == 0) return 0;
        int64_t ms = time.empty() ? day.milliseconds() : day.date().milliseconds();
        if (!time.empty() && request.HasParam(time))
            ms += request.GetAsDateTime(time).timeOfDayMs();
        return ms;
    };
    for (const TPeriodFields& p : m_periods) {
        const int64_t begin = instant(p.beginDate, p.beginTime);
        const int64_t end = instant(p.endDate, p.endTime);
        if (begin == 0 || end == 0 || end >= begin) continue;
        ShowFieldError(utf8("\"%1\" no puede ser anterior a \"%2\".")
                           .arg(QString::fromUtf8(p.endCaption.c_str()),
                                QString::fromUtf8(p.beginCaption.c_str())),
                       entryControlOf(p.endDate));
        return false;
    }
    return true;
}

void TControlObject::SaveSucceeded(protocol::TClientServerMessage& reply) {
    const std::string uuid = reply.GetAsString("UUID");
    reply.Clear();
    emit saved();
    if (!Form) return;
    if (Form->IsModalWindow()) {
        if (Mode == TControlObjectMode::New) CurrentUUID = uuid.substr(0, kKeyLength);
        CloseResult = 1;
        Form->CloseWindow();
        return;
    }
    if (ContinuousAdd) {
        // The next row starts from the form "Agregar" opens: nothing of the
        // row just saved stays behind.
        OpenBlankRow();
        FocusFirstEdit(Form, Frame);
        ApplyOpeningFieldRights(*this);
        return;
    }
    CloseResult = 0;
    Form->CloseWindow();
}

void TControlObject::saveFailed(protocol::TClientServerMessage& reply) {
    const int code = reply.Code;
    ShowRecordError(RequestErrorText(code, reply.GetAsString("ERROR_MSG")), Form, Frame);
    reply.Clear();
    emit requestFailed(code);
}

QWidget* TControlObject::entryControlOf(const std::string& name) const {
    if (QWidget* control = ControlByName(name); control && control != Form) return control;
    for (const auto& item : FindItemList)
        for (const std::string& local : item->LocalFields)
            if (sameName(local, name)) return ControlByName(item->ControlName);
    return nullptr;
}

bool TControlObject::ConfirmClose() {
    if ((Mode == TControlObjectMode::New || Mode == TControlObjectMode::Modify) && Modified &&
        !AskConfirmation(utf8("Ha efectuado modificaciones. \r¿Desea salir sin guardarlos?"),
                         true)) {
        return false;
    }
    CloseResult = 0;
    return true;
}

void TControlObject::DeleteSelected() {
    if (!(ButtonMask & button_mask::kDelete) || DeleteCommand.empty()) return;
    if (!HasRight(kSkDelItem)) {
        ShowError(utf8(kNoRightsText));
        return;
    }
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    if (!GridDataSet || GridDataSet->isEmpty()) return;
    Mode = TControlObjectMode::Deleting;
    const std::vector<int> rows = SelectedRows();
    if (!MultiSelect || rows.size() <= 1) {
        if (AskConfirmation(utf8("¿Está seguro que desea eliminar el registro seleccionado?"),
                            false)) {
            RequestMessage().Clear();
            RequestMessage().SetAsString("UUID", CurrentUUID);
            // Success shows nothing: the row leaves the grid with the server's push.
            Send(DeleteCommand,
                 [this](auto&, auto& reply) {
                     const int code = reply.Code;
                     if (code > 1)
                         ShowError(RequestErrorText(code, reply.GetAsString("ERROR_MSG")));
                     reply.Clear();
                     emit requestFailed(code);
                 },
                 {});
        }
    } else if (AskConfirmation(utf8("¿Está seguro que desea eliminar los ") +
                                   QString::number(rows.size()) + utf8(" registros seleccionados?"),
                               false)) {
        std::vector<std::string> keys;
        const int uuid = GridDataSet->fieldIndex("UUID");
        for (int row : rows) {
            if (uuid >= 0)
                keys.push_back(GridDataSet->cellAsString(static_cast<size_t>(row), uuid));
        }
        int failed = 0;
        for (const std::string& key : keys) {
            RequestMessage().Clear();
            RequestMessage().SetAsString("UUID", key);
            if (!QueryServerSync(DeleteCommand, kFrameworkTimeout)) ++failed;
        }
        if (failed == 0) {
            ShowInformation(utf8("Se han eliminado los registros con éxito."));
        } else {
            ShowError(utf8("No se han podido eliminar ") + QString::number(failed) +
                      utf8(" registros."));
        }
    }
    Mode = TControlObjectMode::Browse;
}

void TControlObject::SwitchMultiSelect() {
    MultiSelect = !MultiSelect;
    if (GridView) {
        const QModelIndex current = GridView->currentIndex();
        GridView->setSelectionMode(MultiSelect ? QAbstractItemView::ExtendedSelection
                                               : QAbstractItemView::SingleSelection);
        GridView->setCurrentIndex(current);
    }
    if (!Form) return;
    if (auto* modify = Form->findChild<QAction*>(QStringLiteral("TBTMODIFY"))) {
        modify->setEnabled(!MultiSelect && !UpdateCommand.empty() && HasRight(kSkEditItem));
        modify->setVisible(ButtonMask & button_mask::kModify);
    }
}

// --- Lookups

void TControlObject::FindItemAction(int index, TFindItemAction kind) {
    TControlObjectFindItem* item = FindItems(index);
    if (!item) return;
    if (item->OnBeforeAction) item->OnBeforeAction(*item);
    if (item->ControlObjectClass) {
        std::string result;
        if (kind == TFindItemAction::Find) {
            Find(*item->ControlObjectClass, item->FrameClass, {}, &result);
        } else if (kind == TFindItemAction::Modify) {
            const TControlObjectField* key =
                item->LocalFields.empty() ? nullptr : FieldByName(item->LocalFields.front());
            const std::string current = key ? toWire(key->GetValue().toString()) : std::string();
            Edit(*item->ControlObjectClass, item->FrameClass, current, &result, true);
        } else {
            New(*item->ControlObjectClass, item->FrameClass, true, &result);
        }
        const std::string chosen = QString::fromStdString(result).trimmed().toStdString();
        if (!chosen.empty()) {
            std::string kindUUID;
            std::string rowUUID = chosen;
            if (chosen.size() > kKeyLength) {
                kindUUID = chosen.substr(0, kKeyLength);
                rowUUID = chosen.substr(kKeyLength, kKeyLength);
            }
            item->Key = rowUUID;
            LoadFindItem(index, kindUUID);
            // A row chosen in the select window opened from the field (F4)
            // is that field's value: the focus moves on as after Enter in
            // it, so what is typed next goes to the next field, never over
            // the choice.
            if (kind == TFindItemAction::Find)
                if (QWidget* field = ControlByName(item->ControlName);
                    field && IsWindowFocus(field))
                    MoveOnAsTab(field);
        }
    }
    if (item->OnAfterAction) item->OnAfterAction(*item);
}

void TControlObject::LoadFindItem(int index, const std::string& kindUUID) {
    RequestMessage().Clear();
    // A list answered after its window was released fills nothing.
    if (windowGoing()) return;
    TControlObjectFindItem* item = FindItems(index);
    if (!item || item->Key.empty() || item->InfoCommand.empty()) return;
    RequestMessage().SetAsString("SQL_UUID", item->Key);
    RequestMessage().SetAsInteger("FindItemIndex", index);
    RequestMessage().SetAsString("KIND_UUID", kindUUID);
    Send(
        item->InfoCommand,
        [this](auto& request, auto& reply) { FindItemLoadFailed(request, reply); },
        [this](auto& request, auto& reply) { FindItemLoaded(request, reply); });
}

void TControlObject::LookupTyped(const std::string& controlName) {
    // A window that is going looks nothing up: its field losing the focus as
    // it closes is not the user leaving it.
    if (windowGoing()) return;
    auto* edit = qobject_cast<QLineEdit*>(ControlByName(controlName));
    const QString text = edit ? edit->text() : QString();
    for (int i = 0; i < FindItemCount(); ++i) {
        TControlObjectFindItem& item = *FindItems(i);
        if (!sameName(item.ControlName, controlName) || !item.Enabled) continue;
        if (item.OnBeforeAction) item.OnBeforeAction(item);
        if (item.SearchCommand.empty()) continue;
        // The text the lookup shows already names its row (or is being
        // looked up): nothing to ask. A text that only looks like the last
        // one (a row left unresolved, a blank row after a save) is searched.
        if (text.toUpper() == item.DisplayText.toUpper() &&
            (text.isEmpty() || lookupResolved(item) || LookupPending(i)))
            continue;
        item.DisplayText = text.toUpper();
        if (text.isEmpty()) {
            for (const std::string& local : item.LocalFields) {
                TControlObjectField* field = FieldByName(local);
                if (field && (field->Flags & field_flags::kHeld)) field->SetText(QString());
                if (item.SearchByTyping) {
                    if (auto* shown = qobject_cast<QLineEdit*>(ControlByName(local)))
                        shown->clear();
                }
            }
            continue;
        }
        if (!item.SearchByTyping) {
            if (item.OnAfterAction) item.OnAfterAction(item);
            continue;
        }
        // A text longer than its field names no row: nothing to ask, and
        // no answer that could come up over the refusal "Ok" shows.
        const int limit = TextLimit(controlName);
        if (limit > 0 && text.size() > limit) {
            markLookupUnresolved(item);
            continue;
        }
        RequestMessage().Clear();
        RequestMessage().SetAsString("FIND_TEXT", toWire(text));
        RequestMessage().SetAsInteger("FindItemIndex", i);
        RequestMessage().SetAsString("FIND_BASEFILTER", CurrentUUID);
        Send(
            item.SearchCommand,
            [this](auto& request, auto& reply) { FindItemLoadFailed(request, reply); },
            [this](auto& request, auto& reply) { FindItemLoaded(request, reply); });
    }
}

bool TControlObject::windowGoing() const {
    return Mode == TControlObjectMode::Deleting || (Form && Form->IsGoing());
}

bool TControlObject::lookupResolved(const TControlObjectFindItem& item) const {
    if (item.LocalFields.empty()) return false;
    const TControlObjectField* key = FieldByName(item.LocalFields.front());
    return key && !key->GetValue().toString().trimmed().isEmpty();
}

void TControlObject::markLookupUnresolved(const TControlObjectFindItem& item) {
    for (const std::string& local : item.LocalFields) {
        TControlObjectField* field = FieldByName(local);
        if (field && (field->Flags & field_flags::kHeld)) field->SetText(QString());
        if (QWidget* control = ControlByName(local)) {
            control->setStyleSheet(QStringLiteral("color: red;"));
        }
    }
}

bool TControlObject::lookUpTypedFields() {
    for (int i = 0; i < FindItemCount(); ++i) {
        const std::string name = FindItems(i)->ControlName;
        auto* edit = qobject_cast<TButtonEdit*>(ControlByName(name));
        if (edit && edit->TakeTyped()) LookupTyped(name);
    }
    return anyLookupPending();
}

bool TControlObject::anyLookupPending() const {
    for (int i = 0; i < FindItemCount(); ++i)
        if (LookupPending(i)) return true;
    return false;
}

bool TControlObject::LookupPending(int index) const {
    TBaseClient* client = CurrentClient();
    if (!client || !FindItems(index)) return false;
    const QueryOwner self(this);
    const TQueryServerQueue& queue = client->Queue();
    for (int i = 0; i < queue.Count(); ++i) {
        const TQueryServerQueueItem* pending = queue.Items(i);
        if (!pending || pending->Owner.key != self.key) continue;
        if (pending->Request.HasParam("FindItemIndex") &&
            pending->Request.GetAsInteger("FindItemIndex") == index)
            return true;
    }
    return false;
}

void TControlObject::fillLookupFromRow(TControlObjectFindItem& item,
                                       const protocol::MemTable& row) {
    for (size_t pair = 0; pair < item.LocalFields.size() && pair < item.LinkedFields.size();
         ++pair) {
        const int linked = row.fieldIndex(item.LinkedFields[pair]);
        if (linked < 0) continue;
        const QString value = fromWire(row.asString(linked));
        const std::string& local = item.LocalFields[pair];
        TControlObjectField* field = FieldByName(local);
        if (field && (field->Flags & field_flags::kHeld)) {
            field->SetText(value);
        } else if (field) {
            field->SetValue(value);
        }
        if (QWidget* control = ControlByName(local)) {
            showControlValue(control, field, value);
            control->setStyleSheet(QString());
        }
        if (field) ApplyFieldEditMask(*this, *field);
    }
}

std::string TControlObject::displayFieldOf(const TControlObjectFindItem& item) {
    for (size_t pair = 0; pair < item.LocalFields.size() && pair < item.LinkedFields.size(); ++pair)
        if (sameName(item.LocalFields[pair], item.ControlName)) return item.LinkedFields[pair];
    return {};
}

void TControlObject::FindItemLoaded(protocol::TClientServerMessage& request,
                                    protocol::TClientServerMessage& reply) {
    // An answer that comes after its window began to close (asked just
    // before) neither fills nor opens anything over what shows next.
    if (windowGoing()) {
        reply.Clear();
        return;
    }
    Modified = true;
    const int index = request.GetAsInteger("FindItemIndex");
    TControlObjectFindItem* item = FindItems(index);
    if (!item) {
        reply.Clear();
        return;
    }
    // Rows of one key are one record (an employee comes once per active
    // card): the lookup takes it, and a list offers each record once.
    protocol::MemTable* rows = reply.DatasetCount() > 0 ? &reply.Dataset(0) : nullptr;
    const size_t records = rows ? KeepOneRowPerRecord(*rows) : 0;
    const bool oneRow = records == 1;
    if (oneRow) {
        rows->first();
        const QString control = QString::fromStdString(item->ControlName).toUpper();
        if (!control.isEmpty() && !control.startsWith("LNK")) {
            const int linked = rows->fieldIndex(displayFieldOf(*item));
            if (linked >= 0) item->DisplayText = fromWire(rows->asString(linked));
        }
        fillLookupFromRow(*item, *rows);
        if (item->OnAfterAction) item->OnAfterAction(*item);
    } else if (item->ControlObjectClass) {
        startPendingLookup(DetachDataset(reply, 0), index);
    } else if (records > 1) {
        // No list to choose from: the text names no one row, and the user
        // is told which rows it names.
        markLookupUnresolved(*item);
        const QString typed = request.HasParam("FIND_TEXT")
                                  ? fromWire(request.GetAsString("FIND_TEXT"))
                                  : item->DisplayText;
        ShowFieldError(SeveralRecordsText(typed, *rows, displayFieldOf(*item)),
                       ControlByName(item->ControlName));
    }
    reply.Clear();
    emit lookupApplied(index);
    // A save that waited for this lookup: run once no other is asked (this
    // reply leaves the queue after this call). A list to choose from keeps
    // it waiting: the row chosen there comes back here as one, and the save
    // goes on; closed with no choice, the list ends the wait.
    if (!m_saveAfterLookups) return;
    if (!oneRow) {
        if (!m_pendingLookup) m_saveAfterLookups = false;
        return;
    }
    QTimer::singleShot(0, this, [this] {
        if (!m_saveAfterLookups || anyLookupPending()) return;
        m_saveAfterLookups = false;
        Save();
    });
}

void TControlObject::FindItemLoadFailed(protocol::TClientServerMessage& request,
                                        protocol::TClientServerMessage& reply) {
    const int code = reply.Code;
    const int index =
        request.HasParam("FindItemIndex") ? request.GetAsInteger("FindItemIndex") : -1;
    // A save that waited for this lookup does not go on, and says why: a
    // text that names nothing is otherwise only shown red.
    const bool saveWaited = m_saveAfterLookups;
    m_saveAfterLookups = false;
    TControlObjectFindItem* item = FindItems(index);
    if (item) markLookupUnresolved(*item);
    // A window that is going shows no box (over whatever shows after it).
    if (windowGoing()) {
        reply.Clear();
        return;
    }
    // The box is about the text typed into the lookup: the user is taken
    // back to it.
    if (code != protocol::reply::kNothingFound || saveWaited)
        ShowFieldError(fromWire(reply.GetAsString("ERROR_MSG")),
                       item ? ControlByName(item->ControlName) : nullptr);
    reply.Clear();
    emit requestFailed(code);
}

}  // namespace client
