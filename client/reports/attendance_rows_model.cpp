/*
 * Presents one in-memory table to Qt views through a list of column descriptions. Columns and
 * table can be set in either order; each change resets the model and resolves field names to
 * indices again, and the painting code then reads through those indices. Display text comes from
 * the formatting functions of attendance_rows, while ticks, fonts and row colours are derived from
 * the table's own cells on request. Edits write to the table first and then signal the views.
 */
#include "client/reports/attendance_rows_model.h"

#include <QColor>
#include <QFont>

#include "client/reports/attendance_rows.h"

namespace client::reports {

void TAttendanceRowsModel::SetColumns(std::vector<Column> columns) {
    beginResetModel();
    m_columns = std::move(columns);
    // Rebinding happens inside the reset, so no view can read new columns through indices that
    // belong to the old ones.
    bindFields();
    endResetModel();
}

void TAttendanceRowsModel::SetTable(protocol::MemTable table) {
    beginResetModel();
    m_table = std::move(table);
    bindFields();
    endResetModel();
}

// Caches the field index of each column, in step with m_columns, so that painting does no name
// lookups. A field missing from the table is kept as -1 and its cells show blank. The colour field
// is resolved here too, so a name given to SetColourField counts from the next SetColumns or
// SetTable.
void TAttendanceRowsModel::bindFields() {
    m_fields.clear();
    m_letterFields.clear();
    for (const Column& c : m_columns) {
        m_fields.push_back(m_table.fieldIndex(c.field));
        int letter = -1;
        for (const char* side : {"ENTS_", "EXITS_"}) {
            const std::string prefix(side);
            if (c.field.rfind(prefix, 0) == 0) {
                std::string name = c.field;
                // The letter's field name differs from the text's only in the character before the
                // underscore: "ENTS_1" leads to "ENTT_1" and "EXITS_2" to "EXITT_2".
                name[prefix.size() - 2] = 'T';
                letter = m_table.fieldIndex(name);
            }
        }
        m_letterFields.push_back(letter);
    }
    m_colour = m_colourField.empty() ? -1 : m_table.fieldIndex(m_colourField);
}

int TAttendanceRowsModel::ColumnOf(const std::string& field) const {
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].field == field) return int(i);
    return -1;
}

// Returns the first match, ignoring blanks around either text. A null cell reads as an empty text,
// so an empty value finds the first row whose field is null or blank.
int TAttendanceRowsModel::FindRow(const std::string& field, const QString& value) const {
    const int f = m_table.fieldIndex(field);
    if (f < 0) return -1;
    for (size_t row = 0; row < m_table.rowCount(); ++row)
        if (reports::CellText(m_table, row, f).trimmed() == value.trimmed()) return int(row);
    return -1;
}

QString TAttendanceRowsModel::Value(int row, const std::string& field) const {
    if (row < 0) return {};
    return reports::CellText(m_table, size_t(row), m_table.fieldIndex(field));
}

bool TAttendanceRowsModel::Checked(int row) const {
    return Value(row, "SELECTED") == QLatin1String("T");
}

void TAttendanceRowsModel::SetChecked(int row, bool checked) {
    const int f = m_table.fieldIndex("SELECTED");
    if (f < 0 || row < 0 || size_t(row) >= m_table.rowCount()) return;
    m_table.setCellString(size_t(row), f, checked ? "T" : "F");
    // The tick is stored even when no column shows it; only the repaint needs a column.
    // checkToggled is not emitted here, so ticks set by code are not taken for the user's.
    const int column = ColumnOf("SELECTED");
    if (column >= 0) emit dataChanged(index(row, column), index(row, column));
}

void TAttendanceRowsModel::AppendRowFrom(const protocol::MemTable& source, size_t row) {
    if (!m_table.active() || row >= source.rowCount()) return;
    // The new row's index is the count before appending, and beginInsertRows must announce it
    // before the table grows.
    const int at = int(m_table.rowCount());
    beginInsertRows({}, at, at);
    m_table.append();
    for (int f = 0; f < m_table.fieldCount(); ++f) {
        const int from = source.fieldIndex(m_table.field(f).name);
        if (from >= 0 && !source.isNull(row, from))
            m_table.setCell(size_t(at), f, source.cell(row, from));
    }
    endInsertRows();
}

// Shifts cells by hand because the row is added at the end of the table and then has to move into
// place. Without a usable date field on both sides it falls back to a plain append.
void TAttendanceRowsModel::InsertRowByDate(const protocol::MemTable& source, size_t row,
                                           const std::string& dateField) {
    const int date = m_table.fieldIndex(dateField);
    const int from = source.fieldIndex(dateField);
    if (!m_table.active() || row >= source.rowCount() || date < 0 || from < 0) {
        AppendRowFrom(source, row);
        return;
    }
    // After every row of that day or before; an undated row goes last.
    const QDate day = CellDate(source, row, from);
    size_t at = m_table.rowCount();
    if (day.isValid()) {
        at = 0;
        while (at < m_table.rowCount()) {
            const QDate shown = CellDate(m_table, at, date);
            // Stops at the first later day, so equal days keep their order of arrival: with rows
            // of the 2nd, 3rd and 5th, a new one of the 3rd lands at index 2. Undated rows are
            // stepped over.
            if (shown.isValid() && shown > day) break;
            ++at;
        }
    }
    const int count = int(m_table.rowCount());
    beginInsertRows({}, int(at), int(at));
    // The appended row gives the shift a free slot at the bottom. Copying runs from the last row
    // upwards, since going down would overwrite rows before they were moved.
    m_table.append();
    // The rows from `at` on move one down, then the new row takes `at`.
    for (size_t r = size_t(count); r > at; --r)
        for (int f = 0; f < m_table.fieldCount(); ++f)
            m_table.setCell(r, f, m_table.cell(r - 1, f));
    // Every field is written, with an empty value where the source has no such field, because the
    // slot still holds the cells of the row that was moved down.
    for (int f = 0; f < m_table.fieldCount(); ++f) {
        const int field = source.fieldIndex(m_table.field(f).name);
        m_table.setCell(at, f, field >= 0 ? source.cell(row, field) : protocol::CellValue{});
    }
    endInsertRows();
}

void TAttendanceRowsModel::SetCellTexts(
    int row, const std::vector<std::pair<std::string, QString>>& values) {
    if (row < 0 || size_t(row) >= m_table.rowCount()) return;
    for (const auto& [field, text] : values) {
        const int f = m_table.fieldIndex(field);
        if (f >= 0) m_table.setCellString(size_t(row), f, text.toLatin1().toStdString());
    }
    // The signal spans the whole row because a changed field may affect other cells, such as a
    // punch letter that sets the font of its text column.
    if (columnCount() > 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

QString TAttendanceRowsModel::CellText(int row, int column) const {
    if (row < 0 || size_t(row) >= m_table.rowCount() || column < 0 ||
        column >= int(m_columns.size()))
        return {};
    const int f = m_fields[size_t(column)];
    // Leaves a null time blank; without this test it would be formatted from 0 as "00:00".
    if (!HasCell(m_table, size_t(row), f)) return {};
    switch (m_columns[size_t(column)].kind) {
        case Kind::DayDate:
            return DayText(CellDate(m_table, size_t(row), f));
        case Kind::Date:
            return DateText(CellDate(m_table, size_t(row), f));
        case Kind::Clock:
            return ClockText(CellMilliseconds(m_table, size_t(row), f));
        case Kind::Check:
            // A check column gives no text, so the view draws the box without a "T" or "F" beside
            // it.
            return {};
        default:
            return reports::CellText(m_table, size_t(row), f);
    }
}

int TAttendanceRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_table.rowCount());
}

int TAttendanceRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TAttendanceRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Column& c = m_columns[size_t(index.column())];
    switch (role) {
        case Qt::DisplayRole:
            return CellText(index.row(), index.column());
        case Qt::CheckStateRole:
            // Other columns must return an empty variant here, as any valid state would make the
            // view draw a check box in them.
            if (c.kind != Kind::Check) return {};
            return Checked(index.row()) ? Qt::Checked : Qt::Unchecked;
        case Qt::TextAlignmentRole:
            if (c.kind == Kind::Clock || c.kind == Kind::Centered || c.kind == Kind::Check)
                return int(Qt::AlignCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::FontRole: {
            const int letter = m_letterFields[size_t(index.column())];
            if (letter < 0) return {};
            const QString l = reports::CellText(m_table, size_t(index.row()), letter);
            if (l != QLatin1String("M") && l != QLatin1String("A")) return {};
            QFont font;
            font.setBold(l == QLatin1String("M"));
            font.setItalic(l == QLatin1String("A"));
            return font;
        }
        case Qt::BackgroundRole: {
            if (m_colour < 0 || !HasCell(m_table, size_t(index.row()), m_colour)) return {};
            bool ok = false;
            const qlonglong colour =
                reports::CellText(m_table, size_t(index.row()), m_colour).toLongLong(&ok);
            if (!ok) return {};
            // Red is taken from the lowest byte and blue from the third: 255 paints red and
            // 16711680 paints blue. A null or non-numeric value leaves the view's own background.
            return QColor(int(colour & 0xff), int((colour >> 8) & 0xff),
                          int((colour >> 16) & 0xff));
        }
        default:
            return {};
    }
}

QVariant TAttendanceRowsModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= int(m_columns.size()))
        return {};
    return m_columns[size_t(section)].caption;
}

Qt::ItemFlags TAttendanceRowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_columns[size_t(index.column())].kind == Kind::Check) f |= Qt::ItemIsUserCheckable;
    return f;
}

bool TAttendanceRowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole ||
        m_columns[size_t(index.column())].kind != Kind::Check)
        return false;
    // Only the full Checked state ticks the row; any other value stores "F".
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    // Emitted after the table is updated, so a slot that calls Checked for this row already gets
    // the new state.
    emit checkToggled(index.row());
    return true;
}

}  // namespace client::reports
