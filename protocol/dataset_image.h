#pragma once
// TDtsStreamConverter: writes a MemTable as a dataset image (field
// definitions and rows in a compact little-endian form) and rebuilds it on
// the other side. Image layout:
//   active:1 (0 = no dataset, nothing follows)
//   flags:8  (dfNoFieldDefs, dfFromFirst, dfKeepPosition as one byte each, 5 zero bytes)
//   [field count:4, per field: string name, string type name, size:4, required:1]
//   row count:4, per row and field: null flag:1, then the value when not NULL
// Strings are a 32-bit length and the bytes. Values by ValueClass: Int32 4
// bytes, Boolean 1, Double and Currency 8, Text a string.
// The writer sizes the whole image first and fills it in place. The reader
// bounds every count by the bytes that remain before it allocates, charges
// what it builds against a MemoryBudget (field definitions before they are
// read, the cells of all rows before the first row is built, the bytes of
// the texts once the rows are read and before they are copied) and refuses
// an unknown type name. Values go straight into the table's columns.
// Stateless between calls; one converter per thread.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "protocol/byte_stream.h"
#include "protocol/mem_table.h"
#include "protocol/protocol_limits.h"

namespace protocol {

enum DatasetImageFlags : uint8_t {
    dfNoFieldDefs = 1,
    dfFromFirst = 2,
    dfKeepPosition = 4,
};

// The flags a message writes its datasets with.
inline constexpr uint8_t kMessageDatasetFlags = dfFromFirst | dfKeepPosition;

class TDtsStreamConverter {
  public:
    // Writes one image at the stream's position. A null or inactive dataset is
    // written as the single byte 0. Without dfFromFirst the rows from the
    // current one on are written. The dataset is left after its last row.
    void SaveToStream(const MemTable* dataset, ByteStream& target, uint8_t flags);
    void SaveToStream(MemTable& dataset, ByteStream& target, uint8_t flags);

    // The bytes SaveToStream writes for the dataset with these flags, and
    // those bytes written at p (answers the byte behind them).
    size_t ImageSize(const MemTable* dataset, uint8_t flags) const;
    uint8_t* WriteImage(const MemTable* dataset, uint8_t flags, uint8_t* p) const;

    // Reads one image at the stream's position into the target and leaves the
    // target on its first row. With field definitions the target's structure
    // is replaced. What the image adds to the target is charged to the
    // budget (see kCellMemoryBytes and its neighbours in mem_table.h). Throws
    // StreamReadError when bytes run out and MalformedMessageError for an
    // unknown type name, impossible counts or a table past the budget; a
    // refused image adds no row to the target (its field definitions may
    // have been replaced).
    void LoadFromStream(ByteStream& source, MemTable& target, MemoryBudget& budget);
    // The same under a budget of ProtocolLimits::kDefaultMaxDatasetBytes.
    void LoadFromStream(ByteStream& source, MemTable& target);
};

// Writes the image of a table that exists only as the values handed over,
// row by row, cell by cell in field order: the very bytes SaveToStream
// writes for a table with these definitions and those values. For
// producers of large replies that compute their rows as they write them
// (no table, no second pass over the cells). A cell of the wrong kind for
// its field, or an image finished in the middle of a row, throws
// std::logic_error. One writer may write many images one after the other;
// not thread-safe.
class DatasetImageWriter {
  public:
    explicit DatasetImageWriter(const std::vector<FieldDef>& fields,
                                uint8_t flags = kMessageDatasetFlags);

    // Starts an image at the end of `out` (normally empty), with room for
    // `expectedBytes` in all.
    void begin(ByteStream& out, size_t expectedBytes = 0);
    // The next cell of the current row (a new row after the last cell of one).
    void null();
    void text(std::string_view bytes);
    // Float, Date, Time and DateTime fields.
    void dateTime(DateTime value) { real(value.toDays()); }
    void real(double value);
    // SmallInt, Integer, Word and AutoInc fields (kept in the 32-bit range).
    void integer(int32_t value);
    void boolean(bool value);
    // Writes the row count; the image ends at the stream's position.
    void finish();
    // Rows written since begin().
    size_t rows() const { return m_rows; }

  private:
    void checkBegun() const;
    // Moves past the cell just written (to the next row after the last).
    void advance();
    uint8_t* cell(uint8_t form, size_t valueBytes);

    std::vector<uint8_t> m_header;  // the image up to its row count
    std::vector<uint8_t> m_forms;   // how each field's cells travel
    ByteStream* m_out = nullptr;
    size_t m_countAt = 0;  // where the row count goes
    size_t m_rows = 0;
    size_t m_cell = 0;  // next field of the current row
};

}  // namespace protocol
