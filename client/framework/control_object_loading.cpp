// TControlObject: the grid's columns, the list and the current record, the
// search box and the refresh.

#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/contextual_actions.h"
#include "client/framework/control_object.h"
#include "client/framework/control_object_caches.h"
#include "client/framework/control_object_output.h"
#include "client/framework/find_where.h"
#include "client/framework/grid_column_layout.h"
#include "client/framework/grid_window_settings.h"
#include "client/framework/mem_table_model.h"
#include "client/net/base_client.h"
#include "client/net/message_tools.h"
#include "client/session/sys_config_cache.h"
#include "protocol/shared_routines.h"

namespace client {

namespace {

// Turns server replies into the grid's rows, the frame's editors and the search box's state.
// LoadList, LoadRecord, BuildFindWhere and Refresh clear the message from RequestMessage, fill it
// and pass it to Send with one handler for failure and one for success. List replies go through
// ReplaceGridDataSet, which swaps the table, picks a row and ends the update, so that RowChanged
// sets CurrentUUID and CurrentRowKey and refills the visible frame. UpdateDepth holds RowChanged
// back during a swap, so each BeginGridUpdate needs its EndGridUpdate. Row numbers passed between
// the methods count table rows, not the sorted rows of the view.
constexpr size_t kKeyLength = 22;

// Gives null when the named control is not a combo box, so callers test the result before they use
// it.
QComboBox* combo(const TControlObject& c, const char* name) {
    return qobject_cast<QComboBox*>(c.ControlByName(name));
}

}  // namespace

// Walks Fields once and lets the position in `columns` serve as both model column and header
// section. That position can differ from the one in Fields, because fields without the column flag
// or without access are skipped.
void TControlObject::BuildGrid() {
    if (Settings) Settings->SelectKey(SettingsKey + "/Default");
    BeginGridUpdate();
    std::vector<TGridColumn> columns;
    std::vector<const TControlObjectField*> sources;
    QComboBox* findColumn = combo(*this, "FIND_COLUMN");
    for (const auto& field : Fields) {
        if (!(field->Flags & field_flags::kColumn)) continue;
        // Without a client the access can't be checked, and the field is left out just as if
        // access were refused.
        if (!field->SecurityKey.empty()) {
            TBaseClient* client = CurrentClient();
            if (!client || !SysConfigOf(*client).HasAccess(field->SecurityKey, kSkBrowse)) continue;
        }
        TGridColumn column;
        column.Field = field->Name;
        column.Caption = field->CaptionText();
        column.Kind = field->Kind;
        column.List = dynamic_cast<const TControlObjectListField*>(field.get());
        column.Secret =
            field->Kind == TFieldKind::Password || field->Has(field_flags::kNeverLoaded);
        // A column that isn't shown is still handed to the model; it is only hidden in the view
        // further down, so a stored layout can bring it back.
        column.Visible = field->Has(field_flags::kShown);
        // Pairs a time column with the date column read from the same expression. An empty
        // expression is excluded because it would match every date field that has none either.
        // With several matching dates the last one wins, as the loop doesn't stop.
        if (field->Kind == TFieldKind::Time && !field->SqlExpression.empty()) {
            for (const auto& other : Fields)
                if (other->Kind == TFieldKind::Date && other->SqlExpression == field->SqlExpression)
                    column.DateField = other->Name;
        }
        // Only what a search can read the text as and the server can filter.
        if (findColumn && IsSearchableField(*field)) findColumn->addItem(column.Caption);
        columns.push_back(column);
        sources.push_back(field.get());
    }
    // The model gets its columns before the header is touched, since a header has sections only
    // for the columns its model reports.
    if (Model) Model->SetColumns(columns);
    if (GridView) {
        QHeaderView* header = GridView->horizontalHeader();
        std::vector<std::string> fieldNames;
        m_columnFit.Watch(*GridView, this);
        m_columnFit.Reset(columns.size());
        // The lambda captures locals by reference, so it has to run before BuildGrid returns. The
        // default widths are set first and the stored layout last, otherwise the defaults would
        // overwrite what the user saved.
        m_columnFit.Programmed([&] {
            for (size_t i = 0; i < columns.size(); ++i) {
                const int section = static_cast<int>(i);
                GridView->setColumnHidden(section, !columns[i].Visible);
                // Without a stored width a column is as wide as its caption, at least 120.
                header->resizeSection(section,
                                      std::max(120, CaptionWidth(*header, columns[i].Caption)));
                // Filled in section order, so entry i names section i when RestoreGridColumns
                // reads the list.
                fieldNames.push_back(columns[i].Field);
            }
            // Then the user's stored layout: width, sort, visibility and
            // position; the columns without a stored width fit their rows
            // whenever rows arrive, until the user sizes them.
            if (Settings)
                m_columnFit.KeepStored(
                    RestoreGridColumns(*GridView, fieldNames, *Settings, SettingsKey));
        });
    }
    if (Frame) LoadRecord();
    RestoreGridTools(*this);
    BuildFilters();
    if (findColumn && Settings) {
        // Entry 0 is the fallback, and BuildFindWhere reads it as a search over all shown columns.
        // A stored index counts only from 1 to count - 1: with 4 entries a stored 3 is taken,
        // while 4 leaves entry 0 selected. That can happen when fewer fields are accessible than
        // when the index was saved.
        findColumn->setCurrentIndex(0);
        const int stored = static_cast<int>(Settings->ReadInteger("FindColumn"));
        if (stored > 0 && stored < findColumn->count()) findColumn->setCurrentIndex(stored);
    }
    EndGridUpdate();
}

// Updates nest. ListLoaded raises the depth to 1 and ReplaceGridDataSet to 2; the inner end brings
// it back to 1 without effect, and the outer end reaches 0 and runs RowChanged once.
void TControlObject::BeginGridUpdate() {
    ++UpdateDepth;
}

// The depth doesn't fall below zero. RowChanged runs only for a table with at least two columns;
// with fewer, CurrentUUID and the frame stay as they were.
void TControlObject::EndGridUpdate() {
    if (UpdateDepth > 0) --UpdateDepth;
    if (UpdateDepth == 0 && GridDataSet && GridDataSet->fieldCount() > 1) RowChanged();
}

// Gives the row in GridDataSet, or -1 when there is none. With a view the proxy maps the index
// back, so the top row of a sorted grid may well be table row 7; without one the table's own
// cursor decides.
int TControlObject::CurrentRow() const {
    if (!GridDataSet || !GridDataSet->active() || GridDataSet->isEmpty()) return -1;
    if (!GridView || !Proxy) {
        return GridDataSet->eof() ? -1 : static_cast<int>(GridDataSet->recNo());
    }
    const QModelIndex index = GridView->currentIndex();
    if (!index.isValid()) return -1;
    return Proxy->mapToSource(index).row();
}

// Takes a table row. A row out of range is ignored and leaves the selection alone. The table's
// cursor moves even when there is no view, which is what CurrentRow then reads.
void TControlObject::SelectRow(int row) {
    if (!GridDataSet || row < 0 || row >= static_cast<int>(GridDataSet->rowCount())) return;
    GridDataSet->moveTo(static_cast<size_t>(row));
    if (!GridView || !Proxy || !Model) return;
    const QModelIndex index = Proxy->mapFromSource(Model->index(row, 0));
    GridView->setCurrentIndex(index);
    GridView->scrollTo(index);
}

// Gives table rows in ascending order, whatever the sorting of the view, and an empty list when
// there is no view or selection model.
std::vector<int> TControlObject::SelectedRows() const {
    std::vector<int> rows;
    if (!GridView || !Proxy || !GridView->selectionModel()) return rows;
    for (const QModelIndex& index : GridView->selectionModel()->selectedRows()) {
        rows.push_back(Proxy->mapToSource(index).row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Takes over the table and selects the row with keepUUID, or row 0 when the key is empty or not
// found. A null table leaves the grid without data, and SelectRow then does nothing.
void TControlObject::ReplaceGridDataSet(std::unique_ptr<protocol::MemTable> table,
                                        const std::string& keepUUID) {
    BeginGridUpdate();
    // The model gets a bare pointer, so it has to be moved to the new table while the old one
    // still exists. Assigning GridDataSet first would free the table the model points to.
    if (Model) Model->SetTable(table.get());
    GridDataSet = std::move(table);  // the previous table goes only now
    if (GridDataSet && Frame) LimitEditorsToColumns(*GridDataSet);
    // Every set of rows sizes the columns the user has not sized (an empty
    // list leaves them to the rows that come later).
    if (GridView && GridDataSet && GridDataSet->rowCount() > 0) m_columnFit.Fit(*GridView);
    int row = 0;
    if (GridDataSet && !keepUUID.empty()) {
        // The key's row that was current (one of several), else its first.
        const std::string keepRow = keepUUID == CurrentUUID ? CurrentRowKey : std::string();
        const int uuid = GridDataSet->fieldIndex("UUID");
        const int own =
            RowKeyField.empty() || keepRow.empty() ? -1 : GridDataSet->fieldIndex(RowKeyField);
        bool found = false;
        // Suppose the UUIDs are A, B, B, B and B is kept with the row key of row 3. Row 1 is noted
        // as the first match, rows 2 and 3 are compared by row key, and row 3 wins. If no row key
        // matches, row 1 stays. Without a UUID column the loop doesn't run.
        for (size_t r = 0; uuid >= 0 && r < GridDataSet->rowCount(); ++r) {
            if (GridDataSet->cellAsString(r, uuid) != keepUUID) continue;
            if (!found) row = static_cast<int>(r);
            found = true;
            if (own < 0) break;
            if (!GridDataSet->isNull(r, own) && GridDataSet->cellAsString(r, own) == keepRow) {
                row = static_cast<int>(r);
                break;
            }
        }
    }
    // Selected before the update ends, so that RowChanged finds the new row as the current one.
    SelectRow(row);
    EndGridUpdate();
}

// In select mode a table passed in is shown at once and nothing is sent. In the other modes that
// argument isn't used, and the list comes from the server.
void TControlObject::LoadList(std::unique_ptr<protocol::MemTable> selectDataset) {
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    if (Mode == TControlObjectMode::Select) {
        if (selectDataset) {
            ReplaceGridDataSet(std::move(selectDataset));
            emit listApplied();
            return;
        }
        if (!BaseWhere.empty()) request.SetAsString("WHERE", "(" + BaseWhere + ")");
    } else {
        if (FilterButtonPressed()) AddFilterDataset(request, SelectedFilterIndex(), false);
        if (!BaseWhere.empty()) request.SetAsString("WHERE", BaseWhere);
    }
    if (!ListOption.empty()) request.SetAsBoolean(ListOption, true);
    Send(
        InfoCommand, [this](auto&, auto& reply) { ListLoadFailed(reply); },
        [this](auto&, auto& reply) { ListLoaded(reply); });
}

void TControlObject::ListLoaded(protocol::TClientServerMessage& reply) {
    BeginGridUpdate();
    // No key is passed, so a newly loaded list starts on its first row. The table is taken out of
    // the reply before the reply is cleared.
    ReplaceGridDataSet(DetachDataset(reply, 0));
    EndGridUpdate();
    reply.Clear();
    emit listApplied();
}

void TControlObject::ListLoadFailed(protocol::TClientServerMessage& reply) {
    // Read before the reply is cleared, as the signal still needs it. Codes up to 1 show no
    // message, but requestFailed is emitted for them too.
    const int code = reply.Code;
    if (code > 1) ShowError(RequestErrorText(code, reply.GetAsString("ERROR_MSG")));
    reply.Clear();
    emit requestFailed(code);
}

// Sets both keys before the frame, the detail caches, the audit and the contextual actions are
// brought up to date, so that these work on the new row. Without a row both keys end up empty.
void TControlObject::RowChanged() {
    if (UpdateDepth > 0) return;
    const int row = CurrentRow();
    CurrentUUID.clear();
    if (row >= 0) {
        // asString reads the record under the cursor, so the cursor has to follow the view's
        // selection first.
        GridDataSet->moveTo(static_cast<size_t>(row));
        const int uuid = GridDataSet->fieldIndex("UUID");
        if (uuid >= 0) CurrentUUID = GridDataSet->asString(uuid).substr(0, kKeyLength);
    }
    CurrentRowKey = rowKeyOf(row);
    if (DetailVisible && Frame) {
        FillFrameFromRow(nullptr);
        LoadDetailCaches();
    }
    RefreshAudit(*this);
    UpdateContextualRow(*this);
}

namespace {

// What a password field shows for the row `table` is on: the placeholder,
// unless its column was read (field >= 0) and holds no password.
QString secretShown(const protocol::MemTable* table, int field) {
    return table && field >= 0 && !table->eof() ? StoredSecretText(*table, table->recNo(), field)
                                                : QString::fromLatin1(kSecretPlaceholder);
}

// A cell as a descriptor keeps it: dates and times as QDateTime, numbers as
// numbers, the rest as text.
QVariant cellValue(const protocol::MemTable& table, int field, TFieldKind kind) {
    // Null becomes an invalid QVariant, which keeps an empty number distinct from 0.
    if (table.isNull(field)) return {};
    switch (kind) {
        case TFieldKind::Date:
        case TFieldKind::DateTime:
        case TFieldKind::Time:
            return FromWireDateTime(table.asDateTime(field));
        case TFieldKind::Integer:
        case TFieldKind::Colour:
            return QVariant::fromValue<qlonglong>(table.asInteger(field));
        case TFieldKind::Float:
        case TFieldKind::Percent:
        case TFieldKind::Currency:
        case TFieldKind::ReceiptNumber:
            return table.asFloat(field);
        case TFieldKind::Picture: {
            // The encoded picture, byte for byte.
            const std::string bytes = table.asString(field);
            // The length is passed along, so a zero byte inside the picture doesn't end it.
            // QByteArray makes its own copy, which it needs because `bytes` ends with this block.
            return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
        }
        default:
            return fromWire(table.asString(field));
    }
}

}  // namespace

// With null it uses the grid's current row and sets CurrentUUID and CurrentRowKey from it. With a
// table it uses the record under that table's cursor and leaves both keys alone.
void TControlObject::FillFrameFromRow(const protocol::MemTable* dataset) {
    if (!Frame) return;
    if (!dataset) {
        const int row = CurrentRow();
        CurrentUUID.clear();
        CurrentRowKey = rowKeyOf(row);
        if (row >= 0) {
            GridDataSet->moveTo(static_cast<size_t>(row));
            const int uuid = GridDataSet->fieldIndex("UUID");
            if (uuid >= 0) CurrentUUID = GridDataSet->asString(uuid).substr(0, kKeyLength);
        }
        // Stays null when no row is current, which empties the editors below. The two hooks are
        // then called with null as well.
        dataset = row >= 0 ? GridDataSet.get() : nullptr;
    }
    if (OnFillFrame) OnFillFrame(*this, dataset);
    if (dataset) LimitEditorsToColumns(*dataset);
    for (const auto& field : Fields) {
        const bool read = !field->Has(field_flags::kNeverLoaded);
        const int index = read && dataset ? dataset->fieldIndex(field->Name) : -1;
        // A password never shows its value, only the placeholder.
        if (field->Kind == TFieldKind::Password) {
            SetControlValue(field->Name, secretShown(dataset, index));
            continue;
        }
        if (!read) continue;
        // With no record the editor is emptied; with a record that merely lacks the column it
        // keeps its value. The index is -1 whenever dataset is null, so eof() isn't reached
        // through a null pointer here.
        if (index < 0 || dataset->eof()) {
            if (!dataset || dataset->eof()) SetControlValue(field->Name, {});
            continue;
        }
        SetControlValue(field->Name, cellValue(*dataset, index, field->Kind));
    }
    if (OnFrameFilled) OnFrameFilled(*this, dataset);
}

// An empty result means the row can't be told apart by its own key; the searches for a row then
// settle for the first one with the UUID. The cell is read by row number, so the cursor doesn't
// move.
std::string TControlObject::rowKeyOf(int row) const {
    if (RowKeyField.empty() || !GridDataSet || row < 0 ||
        row >= static_cast<int>(GridDataSet->rowCount()))
        return {};
    const int own = GridDataSet->fieldIndex(RowKeyField);
    if (own < 0 || GridDataSet->isNull(static_cast<size_t>(row), own)) return {};
    return GridDataSet->cellAsString(static_cast<size_t>(row), own);
}

// Uses the same command as the lists; SQL_UUID in place of WHERE asks for the single record.
void TControlObject::LoadRecord() {
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    request.SetAsString("SQL_UUID", CurrentUUID);
    Send(
        InfoCommand, [this](auto&, auto& reply) { RecordLoadFailed(reply); },
        [this](auto&, auto& reply) { RecordLoaded(reply); });
}

void TControlObject::RecordLoaded(protocol::TClientServerMessage& reply) {
    LoadDetailCaches();
    // Points into the reply, so it must not be used once the reply has been cleared.
    protocol::MemTable* data = reply.DatasetCount() > 0 ? &reply.Dataset(0) : nullptr;
    // Done even for a reply without rows, since the columns are enough to limit the editors.
    if (data && data->fieldCount() > 0) LimitEditorsToColumns(*data);
    if (data && data->fieldCount() > 0 && data->active() && !data->isEmpty()) {
        // The key's row the window was opened on (one of several), else its
        // first; the window shows that row and its save names it.
        data->first();
        const int own = RowKeyField.empty() ? -1 : data->fieldIndex(RowKeyField);
        if (own >= 0) {
            // With row keys 5, 7, 9 and CurrentRowKey 7 the cursor moves to the second row. With 8
            // it stays on the first, and the assignment after the loop changes CurrentRowKey to 5,
            // so it names the row actually shown.
            for (size_t r = 0; !CurrentRowKey.empty() && r < data->rowCount(); ++r) {
                if (!data->isNull(r, own) && data->cellAsString(r, own) == CurrentRowKey) {
                    data->moveTo(r);
                    break;
                }
            }
            CurrentRowKey = data->isNull(own) ? std::string() : data->asString(own);
        }
        for (const auto& field : Fields) {
            const int index =
                field->Has(field_flags::kNeverLoaded) ? -1 : data->fieldIndex(field->Name);
            // Tested before the missing-column check, so a password field gets its placeholder
            // even when the reply has no such column.
            if (field->Kind == TFieldKind::Password) {
                SetControlValue(field->Name, secretShown(data, index));
                continue;
            }
            if (index < 0) continue;
            SetControlValue(field->Name, cellValue(*data, index, field->Kind));
        }
        for (const auto& item : FindItemList) {
            // Items whose control name begins with LNK, in upper or lower case, keep their display
            // text.
            if (QString::fromStdString(item->ControlName).toUpper().startsWith("LNK")) continue;
            const int index = data->fieldIndex(item->ControlName);
            if (index >= 0) item->DisplayText = fromWire(data->asString(index));
        }
    }
    AfterRecordLoaded(reply);
    reply.Clear();
    if (Form) FocusFirstEdit(Form, Frame);
    // Reset after the editors are filled, so that a freshly loaded record starts out unmodified.
    Modified = false;
    emit recordApplied();
}

// Shows no message itself; the failure goes on only through requestFailed.
void TControlObject::RecordLoadFailed(protocol::TClientServerMessage& reply) {
    const int code = reply.Code;
    if (code > 1) reply.Clear();
    emit requestFailed(code);
}

// Cancels this object's pending queries first, since the reply to an older one would replace the
// rows of this search. An empty text lists everything within BaseWhere.
void TControlObject::BuildFindWhere() {
    if (TBaseClient* client = CurrentClient()) client->CancelQueries(this);
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    QComboBox* findKey = combo(*this, "FIND_KEY");
    const QString text = findKey ? findKey->currentText() : QString();
    if (text.isEmpty()) {
        if (!BaseWhere.empty()) request.SetAsString("WHERE", "(" + BaseWhere + ")");
    } else {
        std::vector<const TControlObjectField*> searched;
        QComboBox* findColumn = combo(*this, "FIND_COLUMN");
        // Without the combo, or with entry 0 or nothing chosen, every shown searchable field takes
        // part. Otherwise the field is found by its caption: the first match counts, and it may be
        // a hidden column, because the combo offers those too.
        const bool all = !findColumn || findColumn->currentIndex() <= 0;
        for (const auto& field : Fields) {
            if (all) {
                if (field->Has(field_flags::kShown) && IsSearchableField(*field)) {
                    searched.push_back(field.get());
                }
            } else if (field->CaptionText() == findColumn->currentText() &&
                       IsSearchableField(*field)) {
                searched.push_back(field.get());
                break;
            }
        }
        const std::string where = BuildFindCondition(searched, text, BaseWhere);
        if (where.empty()) return;  // no column reads the text: nothing is sent
        request.SetAsString("WHERE", where);
    }
    if (IsFiltered() && SelectedFilterIndex() > 0)
        AddFilterDataset(request, SelectedFilterIndex(), true);
    // The text is captured by value, as the local is gone if the reply arrives after this method
    // has returned.
    Send(
        InfoCommand, [this](auto&, auto& reply) { searchFailed(reply); },
        [this, text](auto&, auto& reply) { searchLoaded(reply, text); });
}

// Reads the list again without the search text, but with the base restriction and the last filter,
// and returns to the current record through searchLoaded.
void TControlObject::Refresh() {
    if (TBaseClient* client = CurrentClient()) client->CancelQueries(this);
    // The list is read again, and so are the children kept of its rows: the
    // row shown asks for its own once the list is back.
    if (Mode != TControlObjectMode::New && Mode != TControlObjectMode::Modify)
        for (const auto& cache : DetailCaches) cache->ForgetAll();
    protocol::TClientServerMessage& request = RequestMessage();
    request.Clear();
    // A select window keeps its restriction on refresh too.
    if (!BaseWhere.empty()) request.SetAsString("WHERE", "(" + BaseWhere + ")");
    if (!ListOption.empty()) request.SetAsBoolean(ListOption, true);
    if (IsFiltered()) AddFilterDataset(request, LastFilterIndex, true);
    // The empty text tells searchLoaded that there is nothing to add to the search history.
    Send(
        InfoCommand, [this](auto&, auto& reply) { searchFailed(reply); },
        [this](auto&, auto& reply) { searchLoaded(reply, {}); });
}

void TControlObject::searchLoaded(protocol::TClientServerMessage& reply,
                                  const QString& searchText) {
    // Counted before DetachDataset takes the table out of the reply.
    const size_t rows = reply.DatasetCount() > 0 ? reply.Dataset(0).rowCount() : 0;
    QComboBox* findKey = combo(*this, "FIND_KEY");
    // A text enters the history only once its search has succeeded, and only if it isn't listed
    // yet. The edit text is set again so that the box goes on showing it.
    if (findKey && !searchText.isEmpty() && findKey->findText(searchText) < 0) {
        findKey->addItem(searchText);
        findKey->setEditText(searchText);
    }
    const std::string keep = CurrentUUID;
    ReplaceGridDataSet(DetachDataset(reply, 0), keep);
    // A single hit moves the focus to the grid; none or several return it to the search box for
    // another try.
    if (rows == 1 && GridView) {
        GridView->setFocus();
    } else if (findKey) {
        findKey->setFocus();
    }
    reply.Clear();
    emit listApplied();
}

// Unlike ListLoadFailed, this shows a message for every code.
void TControlObject::searchFailed(protocol::TClientServerMessage& reply) {
    const int code = reply.Code;
    ShowError(QStringLiteral("Error.\n") + fromWire(reply.GetAsString("ERROR_MSG")));
    reply.Clear();
    emit requestFailed(code);
}

// Appending to a grid that has no table yet works like replacing.
void TControlObject::LoadPartialDataset(const protocol::MemTable& rows, bool append) {
    BeginGridUpdate();
    if (append && GridDataSet) {
        // Works on a copy, because the model still points to the current table until
        // ReplaceGridDataSet swaps it.
        auto merged = std::make_unique<protocol::MemTable>(*GridDataSet);
        for (size_t r = 0; r < rows.rowCount(); ++r) {
            merged->append();
            for (int f = 0; f < rows.fieldCount(); ++f) {
                // Cells are matched by column name, so the order of columns may differ. If the
                // grid has UUID and NAME and the new rows bring UUID and CITY, CITY is dropped.
                const int target = merged->fieldIndex(rows.field(f).name);
                if (target >= 0) merged->setCell(merged->recNo(), target, rows.cell(r, f));
            }
        }
        // Inside the call keepUUID refers to CurrentUUID itself. The open update keeps RowChanged
        // from clearing it before the row has been looked up.
        ReplaceGridDataSet(std::move(merged), CurrentUUID);
    } else {
        ReplaceGridDataSet(std::make_unique<protocol::MemTable>(rows));
    }
    EndGridUpdate();
}

}  // namespace client
