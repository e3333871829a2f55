#pragma once
// TMemTableModel: a reply's in-memory table shown to Qt views. One column
// per grid column of the controller (bound to the table's field of the same
// name, when the table has it); rows are the table's rows.
//
// A new list replaces the table (SetTable: one model reset). A change to
// one row goes through the row operations (AppendRow, RowChanged,
// RemoveRow), which send the matching row signals and never reset.
// Secrets (password kind, or a never-loaded descriptor) show the
// placeholder; the value never reaches a view.
//
// The model does not own the table (its controller does) nor the list
// fields it points at. Main thread only.

#include <QAbstractTableModel>
#include <functional>
#include <string>
#include <vector>

#include "client/framework/field_descriptor.h"
#include "protocol/mem_table.h"

namespace client {

struct TGridColumn {
    std::string Field;
    QString Caption;
    TFieldKind Kind = TFieldKind::Text;
    const TControlObjectListField* List = nullptr;  // shown by caption
    bool Secret = false;
    bool Visible = true;
    // A time of day read from the same column as this date field: a
    // midnight arrives as an empty cell (the wire's empty date), so an empty
    // time beside a set date shows 00:00:00.
    std::string DateField{};
};

class TMemTableModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    // The raw cell for sorting (numbers as numbers, dates as day counts).
    static constexpr int kSortRole = Qt::UserRole + 1;

    explicit TMemTableModel(QObject* parent = nullptr);

    void SetColumns(std::vector<TGridColumn> columns);
    const std::vector<TGridColumn>& Columns() const { return m_columns; }
    // The table shown (nullptr: none); not owned. A model reset.
    void SetTable(protocol::MemTable* table);
    protocol::MemTable* Table() const { return m_table; }
    // The session currency mask is not kept here: amounts use FormatAmount.

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Only the editable column takes edits: its text goes into the cell and
    // cellEdited follows.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // The one column the user may edit (-1: none, the default).
    void SetEditableColumn(int column) { m_editableColumn = column; }
    int EditableColumn() const { return m_editableColumn; }
    // Which rows the editable column may be edited in (none: every row).
    void SetEditableRows(std::function<bool(int row)> rule) { m_editableRows = std::move(rule); }

    // Appends a row of NULLs to the table (current row afterwards) with the
    // insert signals; the caller fills it, then calls RowChanged. -1
    // without a table.
    int AppendRow();
    void RowChanged(int row);
    void RemoveRow(int row);
    // The first row whose field holds that text, -1 when none.
    int FindRow(const std::string& field, const std::string& value) const;
    // The text a cell shows (what DisplayRole answers).
    QString CellText(int row, int column) const;
    // Field index in the table of a column, -1 when the table lacks it.
    int TableField(int column) const;

  signals:
    void cellEdited(int row, int column);

  private:
    void bindFields();

    std::vector<TGridColumn> m_columns;
    std::vector<int> m_tableFields;
    protocol::MemTable* m_table = nullptr;
    int m_editableColumn = -1;
    std::function<bool(int row)> m_editableRows;
};

// A secret's cell as a grid or a field shows it: the placeholder where one
// is stored, nothing where none is.
QString StoredSecretText(const protocol::MemTable& table, size_t row, int field);

// How a grid shows a value of a kind (dates "dd/MM/yyyy", percents
// "0.00 %", amounts in the fixed Spanish format, receipt numbers
// "0000-00000000").
QString FormatCell(const protocol::MemTable& table, size_t row, int field, TFieldKind kind);

}  // namespace client
