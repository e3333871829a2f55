/*
 * Lets the user fill a detail grid by typing a name or choosing from the linked table. The event
 * filter starts rows and routes keys; a finished edit comes back through the model's cellEdited
 * signal to edited, which sends the search, while F4 sends the info request for a chosen row. Both
 * replies end in send's handlers: OnSuccess fills the row, or failed empties its key, and
 * dropRowsWithoutKey then clears what stayed unfilled. The key field thus decides whether a row is
 * listed, editable or removed. Until Setup has run with an editing mode, m_editable is false and
 * events and edits are ignored.
 */
#include "client/framework/control_object_detail_find.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QTableView>
#include <algorithm>

#include "client/framework/client_helpers.h"
#include "client/framework/control_object.h"
#include "client/framework/lookup_records.h"
#include "client/framework/mem_table_model.h"
#include "client/net/base_client.h"
#include "client/net/message_tools.h"
#include "protocol/ascii.h"

namespace client {

// The grid must already carry its TMemTableModel: cellEdited is connected only here, so a model
// set later would start no searches.
TControlObjectDetailFindColumn::TControlObjectDetailFindColumn(
    TControlObject& owner, QTableView* grid, const TFrameClass* frameClass,
    const TControlObjectClass* controlObjectClass, std::string searchCommand,
    std::string infoCommand, std::string searchColumn, std::string keyField)
    : QObject(&owner),
      m_owner(owner),
      m_grid(grid),
      m_frameClass(frameClass),
      m_controlObjectClass(controlObjectClass),
      m_searchCommand(std::move(searchCommand)),
      m_infoCommand(std::move(infoCommand)),
      m_searchColumn(std::move(searchColumn)),
      m_keyField(std::move(keyField)) {
    if (!m_grid) return;
    m_grid->installEventFilter(this);
    if (TMemTableModel* model = Model())
        connect(model, &TMemTableModel::cellEdited, this, &TControlObjectDetailFindColumn::edited);
}

// The rule Setup gives the model captures this helper, so it is taken back here; left in place,
// the model would call into a destroyed object.
TControlObjectDetailFindColumn::~TControlObjectDetailFindColumn() {
    // The grid may outlive this helper: its rows are editable as before.
    if (TMemTableModel* model = Model()) model->SetEditableRows({});
}

// Looked up at each call, so a destroyed grid (m_grid is a QPointer) or one with another kind of
// model gives null.
TMemTableModel* TControlObjectDetailFindColumn::Model() const {
    return m_grid ? qobject_cast<TMemTableModel*>(m_grid->model()) : nullptr;
}

// The position among the model's columns, not the table's field index that rowHasKey uses. The
// name must match exactly, case included.
int TControlObjectDetailFindColumn::searchColumnIndex() const {
    TMemTableModel* model = Model();
    if (!model) return -1;
    const auto& columns = model->Columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].Field == m_searchColumn) return static_cast<int>(i);
    }
    return -1;
}

void TControlObjectDetailFindColumn::Setup(TControlObjectMode mode) {
    TMemTableModel* model = Model();
    if (!m_grid || !model) return;
    m_editable = mode != TControlObjectMode::Browse && mode != TControlObjectMode::Select &&
                 mode != TControlObjectMode::NoOk;
    // With -1 no column is editable; the same happens in an editing window when the grid lacks the
    // search column.
    model->SetEditableColumn(m_editable ? searchColumnIndex() : -1);
    // A listed row (one with its key) is not typed over: a name typed on it
    // starts a row of its own (see eventFilter).
    model->SetEditableRows([this](int row) { return !rowHasKey(row); });
    m_grid->setEditTriggers(m_editable ? QAbstractItemView::AllEditTriggers
                                       : QAbstractItemView::NoEditTriggers);
    if (m_editable && model->Table() && !model->Table()->active()) model->Table()->open();
}

bool TControlObjectDetailFindColumn::eventFilter(QObject* watched, QEvent* event) {
    TMemTableModel* model = Model();
    if (watched != m_grid || !m_editable || !model) return QObject::eventFilter(watched, event);
    const int column = searchColumnIndex();
    // The row count test keeps a second blank row from being added when the focus returns to a
    // grid that already has one.
    if (event->type() == QEvent::FocusIn && model->rowCount() == 0 && column >= 0) {
        // An empty grid starts a row in the search column.
        const int row = model->AppendRow();
        if (row >= 0) {
            m_grid->setCurrentIndex(model->index(row, column));
            m_grid->edit(model->index(row, column));
        }
    } else if (event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_F4) {
        // Without a current row, -1 makes findLinked append one. Returning true keeps F4 from the
        // view, which could otherwise act on it too.
        findLinked(m_grid->currentIndex().isValid() ? m_grid->currentIndex().row() : -1);
        return true;
    } else if (event->type() == QEvent::KeyPress && column >= 0) {
        // A name typed on a listed row is another row: appended, and the
        // key goes on into its editor (the view opens it for the key). An
        // open editor takes its keys itself: they never reach the grid.
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Shift+A gives a printable "A" and counts as typing; Enter gives a control character, an
        // arrow key gives no text, and Ctrl+C is ruled out by its modifier.
        const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        const QModelIndex current = m_grid->currentIndex();
        if (typed && current.isValid() && rowHasKey(current.row())) {
            const int row = model->AppendRow();
            if (row >= 0) {
                // Moving there must not open the editor before the key arrives.
                const QAbstractItemView::EditTriggers triggers = m_grid->editTriggers();
                m_grid->setEditTriggers(triggers & ~QAbstractItemView::CurrentChanged);
                m_grid->setCurrentIndex(model->index(row, column));
                // Restored before the key is passed on below, since the view opens the editor only
                // if its triggers include key presses.
                m_grid->setEditTriggers(triggers);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// A key of blanks counts as none, and so does one that can't be read (closed table, absent field,
// row out of range); such a row stays editable.
bool TControlObjectDetailFindColumn::rowHasKey(int row) const {
    TMemTableModel* model = Model();
    const protocol::MemTable* table = model ? model->Table() : nullptr;
    const int key = table && table->active() ? table->fieldIndex(m_keyField) : -1;
    if (key < 0 || row < 0 || static_cast<size_t>(row) >= table->rowCount()) return false;
    return !protocol::trimWhitespace(table->cellAsString(static_cast<size_t>(row), key)).empty();
}

void TControlObjectDetailFindColumn::edited(int row, int column) {
    if (!m_editable || column != searchColumnIndex()) return;
    const QString text = Model()->CellText(row, column);
    if (text.isEmpty()) {
        dropRowsWithoutKey();
        return;
    }
    RequestMessage().Clear();
    RequestMessage().SetAsString("FIND_TEXT", toWire(text));
    send(m_searchCommand, row);
}

// The row is appended before the select window opens, so closing that window without a choice has
// to remove it again.
void TControlObjectDetailFindColumn::findLinked(int row) {
    TMemTableModel* model = Model();
    if (!m_controlObjectClass || !model) return;
    if (row < 0) row = model->AppendRow();
    std::string chosen;
    TControlObject::Find(*m_controlObjectClass, m_frameClass, {}, &chosen);
    if (chosen.empty()) {
        dropRowsWithoutKey();
        return;
    }
    RequestMessage().Clear();
    RequestMessage().SetAsString("SQL_UUID", chosen);
    send(m_infoCommand, row);
}

// The handlers hold a QPointer, so a reply that finds this helper destroyed does nothing.
void TControlObjectDetailFindColumn::send(const std::string& command, int row) {
    QPointer<TControlObjectDetailFindColumn> self(this);
    m_owner.Send(
        command,
        [self, row](auto&, auto& reply) {
            if (!self) return;
            ShowError(fromWire(reply.GetAsString("ERROR_MSG")));
            reply.Clear();
            self->failed(row);
        },
        [self, row](auto& request, auto& reply) {
            if (!self) return;
            // Rows of one key are one record; a text that names several
            // adds no one, and says which it names.
            if (reply.DatasetCount() > 0 && KeepOneRowPerRecord(reply.Dataset(0)) > 1) {
                ShowError(SeveralRecordsText(fromWire(request.GetAsString("FIND_TEXT")),
                                             reply.Dataset(0), self->m_searchColumn));
                reply.Clear();
                self->failed(row);
                return;
            }
            // The handler must fill the key field: a row whose key is still empty is removed a few
            // lines below. It runs before Clear because it reads the reply.
            if (self->OnSuccess) self->OnSuccess(*self, row, reply);
            reply.Clear();
            if (TMemTableModel* model = self->Model()) model->RowChanged(row);
            self->dropRowsWithoutKey();
        });
}

void TControlObjectDetailFindColumn::failed(int row) {
    TMemTableModel* model = Model();
    protocol::MemTable* table = model ? model->Table() : nullptr;
    // The grid may have lost rows while the request was out, so the row number is checked again.
    if (!table || row < 0 || row >= model->rowCount()) return;
    const int key = table->fieldIndex(m_keyField);
    if (key >= 0) {
        // setNull works on the table's current row, so the table is moved there first.
        table->moveTo(static_cast<size_t>(row));
        table->setNull(key);
        model->RowChanged(row);
    }
    dropRowsWithoutKey();
}

void TControlObjectDetailFindColumn::dropRowsWithoutKey() {
    TMemTableModel* model = Model();
    protocol::MemTable* table = model ? model->Table() : nullptr;
    const int key = table ? table->fieldIndex(m_keyField) : -1;
    if (key < 0) return;
    const QModelIndex current = m_grid ? m_grid->currentIndex() : QModelIndex();
    int keep = current.isValid() ? current.row() : -1;
    // From the last row up, so that a removal doesn't shift the rows still to be looked at.
    for (int row = model->rowCount(); row-- > 0;) {
        if (!table->cellAsString(static_cast<size_t>(row), key).empty()) continue;
        model->RemoveRow(row);
        // With row 3 current and row 1 removed, keep becomes 2, the same record. If the current
        // row itself goes, keep stays and names the row that moved into its place, if there is
        // one.
        if (row < keep) --keep;
    }
    if (m_grid && keep >= 0 && keep < model->rowCount())
        m_grid->setCurrentIndex(model->index(keep, std::max(current.column(), 0)));
}

// The helper is a QObject child of this controller, which deletes it. Setup runs once with the
// present Mode, so a later change of mode needs another call. The caller sets OnSuccess on the
// returned helper; without it, found rows get no key and are dropped.
TControlObjectDetailFindColumn& TControlObject::AddDetailFindColumn(
    QTableView* grid, const TFrameClass* frameClass, const TControlObjectClass* controlObjectClass,
    const std::string& searchCommand, const std::string& infoCommand,
    const std::string& searchColumn, const std::string& keyField) {
    auto* column =
        new TControlObjectDetailFindColumn(*this, grid, frameClass, controlObjectClass,
                                           searchCommand, infoCommand, searchColumn, keyField);
    column->Setup(Mode);
    DetailFindColumns.push_back(column);
    return *column;
}

}  // namespace client
