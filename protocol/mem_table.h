#pragma once
// MemTable: the in-memory table that messages carry (field definitions, rows
// and a current-row cursor). Filled by the dataset-image reader, by the
// server's statement loader and by server objects; read by the image writer
// and, on the client, by the grid models.
//
// Storage is by column. Each field type keeps one kind of value (CellKind):
// integers (SmallInt, Integer, Word, AutoInc, LargeInt) as int64, the first
// four kept in the 32-bit range; Boolean as bool; Float/Date/Time/DateTime
// as a double day count (see DateTime::fromDays) and Currency/BCD as a double
// rounded to 4 decimals; every other type as a byte string. A column holds
// one 8-byte value slot per row (a NULL cell's slot is 0) and a bitmap of the
// cells that have a value. The bytes of every text of the table live in one
// arena; a text cell's slot holds its offset and length there. Overwriting a
// text with a longer one appends it to the arena; the arena is compacted when
// its unused bytes pass half of it.
//
// Setters convert to the field's kind and throw ConversionError when a text
// cannot be read as that kind. Reading a cell through an accessor of another
// kind converts it. A string_view from text() stays valid until the table
// next changes.
//
// Not thread-safe: one thread uses a table at a time.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/date_time.h"
#include "protocol/default_init_allocator.h"
#include "protocol/field_type.h"
#include "protocol/text_arena.h"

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

// The kind of value a field keeps in memory.
enum class CellKind : uint8_t { Integer, Float, Boolean, Text };
CellKind cellKindOf(FieldType type);

// One cell's value, copied out of a table (cell()) or given to setCell.
using CellValue = std::variant<std::monostate, int64_t, double, bool, std::string>;

class DatasetImageRows;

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
    CellKind fieldKind(int index) const { return m_columns.at(index).kind; }
    // Case-insensitive (ASCII) lookup; -1 when there is no such field.
    int fieldIndex(std::string_view name) const;

    void open();   // creates the empty table from the definitions
    void close();  // drops the rows; keeps the definitions
    bool active() const { return m_active; }

    // Rows and cursor. The cursor is a row index; eof() when past the last row.
    size_t rowCount() const { return m_rowCount; }
    bool isEmpty() const { return m_rowCount == 0; }
    void emptyTable();
    // Room for `rows` rows in all, so that appending up to there allocates nothing.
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

    // Current-row access (the table must be on a row; std::out_of_range otherwise).
    CellValue value(int f) const { return cell(m_row, f); }
    bool isNull(int f) const { return isNull(m_row, f); }
    std::string_view text(int f) const { return text(m_row, f); }
    std::string asString(int f) const { return cellAsString(m_row, f); }
    int64_t asInteger(int f) const { return cellAsInteger(m_row, f); }
    double asFloat(int f) const { return cellAsFloat(m_row, f); }
    bool asBoolean(int f) const { return cellAsBoolean(m_row, f); }
    DateTime asDateTime(int f) const { return DateTime::fromDays(asFloat(f)); }

    void setNull(int f) { setCellNull(m_row, f); }
    void setString(int f, std::string_view text) { setCellString(m_row, f, text); }
    void setInteger(int f, int64_t v) { setCellInteger(m_row, f, v); }
    void setFloat(int f, double v) { setCellFloat(m_row, f, v); }
    void setBoolean(int f, bool v) { setCellBoolean(m_row, f, v); }
    void setDateTime(int f, DateTime v) { setCellFloat(m_row, f, v.toDays()); }

    // Any row (std::out_of_range for a row or field that does not exist).
    bool isNull(size_t row, int f) const { return !hasValue(at(row, f), row); }
    // The bytes of a text field's cell, without copying (empty for NULL).
    // std::logic_error for a field of another kind: use cellAsString.
    std::string_view text(size_t row, int f) const {
        const Column& c = at(row, f);
        if (c.kind != CellKind::Text) throwNotText(f);
        const uint64_t slot = c.values[row];
        return {m_text.data() + textOffset(slot), textLength(slot)};
    }
    CellValue cell(size_t row, int f) const;
    std::string cellAsString(size_t row, int f) const;
    int64_t cellAsInteger(size_t row, int f) const {
        const Column& c = at(row, f);
        if (c.kind == CellKind::Integer) return static_cast<int64_t>(c.values[row]);
        return convertToInteger(c, row, f);
    }
    double cellAsFloat(size_t row, int f) const {
        const Column& c = at(row, f);
        if (c.kind == CellKind::Float) return std::bit_cast<double>(c.values[row]);
        return convertToFloat(c, row, f);
    }
    bool cellAsBoolean(size_t row, int f) const {
        const Column& c = at(row, f);
        if (c.kind == CellKind::Boolean) return c.values[row] != 0;
        return convertToBoolean(c, row);
    }

    // Setters of any row; each converts the value to the field's kind.
    void setCell(size_t row, int f, const CellValue& v);
    void setCellNull(size_t row, int f);
    void setCellString(size_t row, int f, std::string_view text);
    void setCellInteger(size_t row, int f, int64_t v) {
        Column& c = at(row, f);
        if (c.kind != CellKind::Integer) return storeConverted(c, row, f, CellValue{v});
        put(c, row, static_cast<uint64_t>(c.int32 ? int64_t{static_cast<int32_t>(v)} : v));
    }
    void setCellFloat(size_t row, int f, double v) {
        Column& c = at(row, f);
        if (c.kind != CellKind::Float || c.currency) return storeConverted(c, row, f, CellValue{v});
        put(c, row, std::bit_cast<uint64_t>(v));
    }
    void setCellBoolean(size_t row, int f, bool v) {
        Column& c = at(row, f);
        if (c.kind != CellKind::Boolean) return storeConverted(c, row, f, CellValue{v});
        put(c, row, v ? 1 : 0);
    }

    // Makes this table a copy of the source. With structure: its definitions
    // and every row. Without: keeps this table's fields, empties it and copies
    // every source row, values matched by field name and converted to this
    // table's kinds. Ends on the first row.
    void copyFrom(const MemTable& source, bool withStructure);

    // Bytes the text arena holds, unused ones included (for memory reports
    // and tests of the compaction).
    size_t textArenaBytes() const { return m_text.size(); }

  private:
    friend class DatasetImageRows;  // reads and writes the columns directly

    struct Column {
        CellKind kind = CellKind::Text;
        bool int32 = false;     // Integer kind kept in the 32-bit range
        bool currency = false;  // Float kind rounded to 4 decimals
        // One per row of the capacity; grown unset where the caller writes every
        // new value (the image reader), zeroed otherwise.
        std::vector<uint64_t, DefaultInitAllocator<uint64_t>> values;
        std::vector<uint64_t> valid;  // bit per row: the cell has a value
    };

  public:
    // Memory of one column beyond its cells: the column and the last,
    // partly used word of its bitmap.
    static constexpr size_t kColumnMemoryBytes = sizeof(Column) + sizeof(uint64_t);

  private:
    // Arena bytes of unused texts that start a compaction once they are
    // also more than half of the arena.
    static constexpr size_t kMinCompactionBytes = 4096;

    static uint32_t textOffset(uint64_t slot) { return static_cast<uint32_t>(slot); }
    static size_t textLength(uint64_t slot) { return static_cast<size_t>(slot >> 32); }
    static uint64_t textSlot(size_t offset, size_t length) {
        return (static_cast<uint64_t>(length) << 32) | offset;
    }
    static bool hasValue(const Column& c, size_t row) {
        return (c.valid[row >> 6] >> (row & 63)) & 1;
    }
    static void put(Column& c, size_t row, uint64_t slot) {
        c.values[row] = slot;
        c.valid[row >> 6] |= uint64_t{1} << (row & 63);
    }
    static Column makeColumn(FieldType type);

    const Column& at(size_t row, int f) const {
        if (row >= m_rowCount || static_cast<size_t>(f) >= m_columns.size()) throwNoCell();
        return m_columns[static_cast<size_t>(f)];
    }
    Column& at(size_t row, int f) {
        if (row >= m_rowCount || static_cast<size_t>(f) >= m_columns.size()) throwNoCell();
        return m_columns[static_cast<size_t>(f)];
    }
    [[noreturn]] static void throwNoCell();
    [[noreturn]] void throwNotText(int f) const;

    int64_t convertToInteger(const Column& c, size_t row, int f) const;
    double convertToFloat(const Column& c, size_t row, int f) const;
    bool convertToBoolean(const Column& c, size_t row) const;
    // Store a value converted to the column's kind.
    void storeConverted(Column& c, size_t row, int f, const CellValue& v);
    void storeParsed(Column& c, size_t row, int f, std::string_view text);
    void storeText(Column& c, size_t row, std::string_view text);
    // NULL; the bytes of a text become unused.
    void clearCell(Column& c, size_t row);
    // New rows' values are 0 unless `zeroed` is false (the caller writes them).
    void growRows(size_t capacity, bool zeroed = true);
    // Rows [from, to) back to NULL, then the row count becomes `from`.
    void dropRowsFrom(size_t from, size_t to);
    void compactTextsIfWasteful();
    void compactTexts();

    std::vector<FieldDef> m_fields;
    std::vector<Column> m_columns;  // one per field
    TextArena m_text;
    size_t m_textGarbage = 0;  // arena bytes no cell refers to
    size_t m_capacity = 0;     // rows every column has room for
    size_t m_rowCount = 0;
    size_t m_row = 0;
    bool m_active = false;
};

// What the readers of peer data charge for what they build (see
// MemoryBudget): a table object with its owning slot and heap block; one
// field definition with its column; one cell (its value slot, and its null
// bit counted as a byte); and the heap a field name of that length takes
// (nothing while it fits the string's inline room). The bytes of a text cell
// are charged as they are: the arena holds them and nothing more.
inline constexpr size_t kTableMemoryBytes = sizeof(MemTable) + sizeof(void*) + 16;
inline constexpr size_t kFieldDefMemoryBytes = sizeof(FieldDef) + MemTable::kColumnMemoryBytes;
inline constexpr size_t kCellMemoryBytes = sizeof(uint64_t) + 1;
size_t textMemoryBytes(size_t length);

// Text of a number as the general format writes it: up to 15 significant
// digits, "." as decimal point.
std::string formatGeneralFloat(double v);
// Reads a decimal number ("." as point, optional sign and exponent, blanks
// around it allowed). False when the whole text is not a number.
bool parseFloatText(std::string_view text, double& out);
bool parseIntegerText(std::string_view text, int64_t& out);
// A Currency or BCD amount as a table keeps it: rounded to 4 decimals, the
// scaled amount to the nearest whole, ties to even (as nearbyint in the
// default rounding mode, without its library call: adding 2^52 to a smaller
// magnitude leaves no fraction).
inline double roundCurrency(double v) {
    constexpr double kNoFraction = 4503599627370496.0;  // 2^52
    const double scaled = v * 10000.0;
    const double magnitude = std::fabs(scaled);
    if (!(magnitude < kNoFraction)) return scaled / 10000.0;  // whole already, or NaN
    return std::copysign((magnitude + kNoFraction) - kNoFraction, scaled) / 10000.0;
}

}  // namespace protocol
