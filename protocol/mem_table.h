#pragma once
// MemTable: the in-memory table that messages carry (field definitions, rows
// and a current-row cursor). Filled by the dataset-image reader, by the
// server's statement loader and by server objects; read by the image writer
// and, on the client, by the grid models.
//
// Cells are stored row-major in one vector. Each field type keeps one kind of
// value: integers (SmallInt, Integer, Word, AutoInc, LargeInt) as int64,
// Boolean as bool, Float/Date/Time/DateTime as a double day count (see
// DateTime::fromDays), Currency/BCD as a double rounded to 4 decimals, and
// every other type as a byte string. Setters convert to the field's kind and
// throw ConversionError when a text cannot be read as that kind.
//
// Not thread-safe: one thread uses a table at a time.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/date_time.h"
#include "protocol/field_type.h"

namespace protocol {

class ConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct FieldDef {
    std::string name;
    FieldType type = FieldType::String;
    int size = 0;  // strings: the length; BCD: the number of decimals
    bool required = false;
    int precision = 0;  // BCD only
};

using CellValue = std::variant<std::monostate, int64_t, double, bool, std::string>;

class MemTable {
  public:
    MemTable() = default;
    MemTable(const MemTable&) = default;
    MemTable& operator=(const MemTable&) = default;
    MemTable(MemTable&&) noexcept = default;
    MemTable& operator=(MemTable&&) noexcept = default;

    // Structure. Definitions change only while the table is closed.
    void clearFieldDefs();  // closes the table and drops every row
    void addFieldDef(FieldDef def);
    const std::vector<FieldDef>& fieldDefs() const { return m_fields; }
    int fieldCount() const { return static_cast<int>(m_fields.size()); }
    const FieldDef& field(int index) const { return m_fields.at(index); }
    // Case-insensitive (ASCII) lookup; -1 when there is no such field.
    int fieldIndex(std::string_view name) const;

    void open();   // creates the empty table from the definitions
    void close();  // drops the rows; keeps the definitions
    bool active() const { return m_active; }

    // Rows and cursor. The cursor is a row index; eof() when past the last row.
    size_t rowCount() const { return m_rowCount; }
    bool isEmpty() const { return m_rowCount == 0; }
    void emptyTable();
    void reserveRows(size_t rows);
    void first() { m_row = 0; }
    void next() {
        if (m_row < m_rowCount) ++m_row;
    }
    bool eof() const { return m_row >= m_rowCount; }
    size_t recNo() const { return m_row; }
    void moveTo(size_t row) { m_row = row < m_rowCount ? row : m_rowCount; }
    // Appends a row of NULLs at the end and makes it the current row.
    void append();
    void deleteRow();  // removes the current row

    // Current-row access (the table must be on a row).
    const CellValue& value(int f) const { return cell(m_row, f); }
    bool isNull(int f) const { return value(f).index() == 0; }
    std::string asString(int f) const { return cellAsString(m_row, f); }
    int64_t asInteger(int f) const { return cellAsInteger(m_row, f); }
    double asFloat(int f) const { return cellAsFloat(m_row, f); }
    bool asBoolean(int f) const { return cellAsBoolean(m_row, f); }
    DateTime asDateTime(int f) const { return DateTime::fromDays(asFloat(f)); }

    void setNull(int f) { setCell(m_row, f, CellValue{}); }
    void setString(int f, std::string_view text);
    void setInteger(int f, int64_t v) { setCell(m_row, f, CellValue{v}); }
    void setFloat(int f, double v) { setCell(m_row, f, CellValue{v}); }
    void setBoolean(int f, bool v) { setCell(m_row, f, CellValue{v}); }
    void setDateTime(int f, DateTime v) { setCell(m_row, f, CellValue{v.toDays()}); }

    // Any row. setCell converts the value to the field's kind.
    const CellValue& cell(size_t row, int f) const;
    void setCell(size_t row, int f, CellValue v);
    std::string cellAsString(size_t row, int f) const;
    int64_t cellAsInteger(size_t row, int f) const;
    double cellAsFloat(size_t row, int f) const;
    bool cellAsBoolean(size_t row, int f) const;

    // Makes this table a copy of the source. With structure: its definitions
    // and every row. Without: keeps this table's fields, empties it and copies
    // every source row, values matched by field name. Ends on the first row.
    void copyFrom(const MemTable& source, bool withStructure);

  private:
    size_t cellIndex(size_t row, int f) const;

    std::vector<FieldDef> m_fields;
    std::vector<CellValue> m_cells;  // m_rowCount * fieldCount()
    size_t m_rowCount = 0;
    size_t m_row = 0;
    bool m_active = false;
};

// What the readers of peer data charge for what they build (see
// MemoryBudget): a table object with its owning slot and heap block, one
// field definition, one cell; and the heap a text of that length takes
// beyond its cell (nothing while it fits the string's inline room).
inline constexpr size_t kTableMemoryBytes = sizeof(MemTable) + sizeof(void*) + 16;
inline constexpr size_t kFieldDefMemoryBytes = sizeof(FieldDef);
inline constexpr size_t kCellMemoryBytes = sizeof(CellValue);
size_t textMemoryBytes(size_t length);

// Text of a number as the general format writes it: up to 15 significant
// digits, "." as decimal point.
std::string formatGeneralFloat(double v);
// Reads a decimal number ("." as point, optional sign and exponent, blanks
// around it allowed). False when the whole text is not a number.
bool parseFloatText(std::string_view text, double& out);
bool parseIntegerText(std::string_view text, int64_t& out);

}  // namespace protocol
