#pragma once
// TAttendanceRowsModel: the attendance report's tables (employee, group and
// sector pickers, day rows, footer, observations) shown to Qt views. The
// model owns its table; each column shows one field by its kind. A check
// column shows and edits "T"/"F"; punch texts (ENTS_n, EXITS_n) are bold
// for a punch changed by hand and italic for one added by hand; with a
// colour field, a row is painted with the colour its value holds (a
// Windows colour reference, red in the low byte). Main thread only.

#include <QAbstractTableModel>
#include <QDate>
#include <string>
#include <vector>

#include "protocol/mem_table.h"

namespace client::reports {

class TAttendanceRowsModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum class Kind { Text, DayDate, Date, Clock, Centered, Check };
    struct Column {
        std::string field;
        QString caption;
        Kind kind = Kind::Text;
    };

    explicit TAttendanceRowsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void SetColumns(std::vector<Column> columns);
    const std::vector<Column>& Columns() const { return m_columns; }
    // Takes the table (one reset).
    void SetTable(protocol::MemTable table);
    const protocol::MemTable& Table() const { return m_table; }
    protocol::MemTable& Table() { return m_table; }
    // The field whose integer colours each row ("" for none).
    void SetColourField(const std::string& field) { m_colourField = field; }

    int ColumnOf(const std::string& field) const;
    int FindRow(const std::string& field, const QString& value) const;
    // A cell's text as the wire holds it ("" when null).
    QString Value(int row, const std::string& field) const;
    // The check column's state ("T").
    bool Checked(int row) const;
    void SetChecked(int row, bool checked);
    // Appends a copy of a row of another table, field by field of the
    // same name (the observations pushed).
    void AppendRowFrom(const protocol::MemTable& source, size_t row);
    // The same, placed by the date field's day after the rows of that day
    // or before (the observations stay by date ascending).
    void InsertRowByDate(const protocol::MemTable& source, size_t row,
                         const std::string& dateField);
    // Sets texts of a row by field (one change signal for the row).
    void SetCellTexts(int row, const std::vector<std::pair<std::string, QString>>& values);
    // What a cell shows.
    QString CellText(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  signals:
    // The user ticked or unticked a row.
    void checkToggled(int row);

  private:
    void bindFields();

    std::vector<Column> m_columns;
    std::vector<int> m_fields;
    std::vector<int> m_letterFields;  // punch letter of a punch text column
    protocol::MemTable m_table;
    std::string m_colourField;
    int m_colour = -1;
};

}  // namespace client::reports
