#include "protocol/dataset_image.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "protocol/errors.h"

namespace protocol {
namespace {

// Smallest image of one field definition: two empty strings, size, required.
constexpr size_t kMinFieldDefBytes = 4 + 4 + 4 + 1;
// Rows of a table without fields take no bytes; bound them all the same.
constexpr size_t kMaxEmptyRows = 1u << 20;
constexpr const char* kTooLarge = "Dataset: excede el l\xEDmite de memoria";

// How a column's cells travel: the value class of the field type, with the
// in-memory kind where the two differ (LargeInt: int64 in memory, a double in
// the image) and what the reader does on top (dates of 0 are NULL,
// Currency is rounded).
enum class CellForm : uint8_t { Int32, Boolean, Double, Date, Currency, LargeInt, Text };

CellForm cellFormOf(FieldType type) {
    if (type == FieldType::LargeInt) return CellForm::LargeInt;
    if (isDateType(type)) return CellForm::Date;
    switch (valueClassOf(type)) {
        case ValueClass::Int32:
            return CellForm::Int32;
        case ValueClass::Boolean:
            return CellForm::Boolean;
        case ValueClass::Double:
            return CellForm::Double;
        case ValueClass::Currency:
            return CellForm::Currency;
        case ValueClass::Text:
            break;
    }
    return CellForm::Text;
}

// Bytes of one non-NULL cell of the form, a text's bytes apart.
size_t cellBytes(CellForm form) {
    switch (form) {
        case CellForm::Int32:
        case CellForm::Text:
            return 4;
        case CellForm::Boolean:
            return 1;
        default:
            return 8;
    }
}

// Set bits in [from, to) of a bitmap.
size_t countBits(const std::vector<uint64_t>& words, size_t from, size_t to) {
    size_t n = 0;
    while (from < to) {
        const size_t bit = from & 63;
        const size_t span = std::min<size_t>(64 - bit, to - from);
        uint64_t w = words[from >> 6] >> bit;
        if (span < 64) w &= (uint64_t{1} << span) - 1;
        n += static_cast<size_t>(std::popcount(w));
        from += span;
    }
    return n;
}

// The null bitmap of a column read row after row from a given row on.
class ValidBits {
  public:
    ValidBits(const uint64_t* words, size_t row)
        : m_words(words), m_row(row), m_bits((row & 63) ? words[row >> 6] >> (row & 63) : 0) {}
    // Whether the row has a value; moves on to the next row.
    bool next() {
        if ((m_row & 63) == 0) m_bits = m_words[m_row >> 6];
        const bool has = m_bits & 1;
        m_bits >>= 1;
        ++m_row;
        return has;
    }

  private:
    const uint64_t* m_words;
    size_t m_row;
    uint64_t m_bits;
};

// Pointer-bump writers over a buffer sized beforehand.
inline uint8_t* put32(uint8_t* p, uint32_t v) {
    storeU32(p, v);
    return p + 4;
}
inline uint8_t* putBytes(uint8_t* p, const void* bytes, size_t n) {
    if (n) std::memcpy(p, bytes, n);
    return p + n;
}
inline uint8_t* putString(uint8_t* p, std::string_view s) {
    return putBytes(put32(p, static_cast<uint32_t>(s.size())), s.data(), s.size());
}

size_t headerBytes(const MemTable& table, uint8_t flags) {
    size_t n = 1 + 8 + 4;  // active, flags, row count
    if (!(flags & dfNoFieldDefs)) {
        n += 4;
        for (const FieldDef& def : table.fieldDefs())
            n += 4 + def.name.size() + 4 + fieldTypeName(def.type).size() + 4 + 1;
    }
    return n;
}

size_t firstRowOf(const MemTable& table, uint8_t flags) {
    return (flags & dfFromFirst) ? 0 : std::min(table.recNo(), table.rowCount());
}

}  // namespace

// The rows of an image, read and written straight from and into the
// columns of a table.
class DatasetImageRows {
  public:
    static size_t size(const MemTable& t, size_t fromRow);
    static uint8_t* write(const MemTable& t, size_t fromRow, uint8_t* p);
    static void read(ByteStream& source, MemTable& t, size_t rows, MemoryBudget& budget);
};

size_t DatasetImageRows::size(const MemTable& t, size_t fromRow) {
    const size_t to = t.m_rowCount;
    size_t n = (to - fromRow) * t.m_columns.size();  // null flags
    for (size_t f = 0; f < t.m_columns.size(); ++f) {
        const MemTable::Column& c = t.m_columns[f];
        const CellForm form = cellFormOf(t.m_fields[f].type);
        n += countBits(c.valid, fromRow, to) * cellBytes(form);
        if (form == CellForm::Text) {
            // A NULL cell's slot is 0: its length adds nothing.
            for (size_t row = fromRow; row < to; ++row) n += MemTable::textLength(c.values[row]);
        }
    }
    return n;
}

// Rows go out in blocks. Within a block the sizes of the rows are summed
// column by column, giving where each row starts; then each column writes
// its cells at its rows' cursors, one kind of cell per loop.
uint8_t* DatasetImageRows::write(const MemTable& t, size_t fromRow, uint8_t* p) {
    constexpr size_t kBlockRows = 256;
    const size_t fields = t.m_columns.size();
    if (fields == 0) return p;
    std::vector<CellForm> forms(fields);
    for (size_t f = 0; f < fields; ++f) forms[f] = cellFormOf(t.m_fields[f].type);
    const char* const texts = t.m_text.data();
    size_t cursor[kBlockRows];

    for (size_t block = fromRow, end; block < t.m_rowCount; block = end) {
        end = std::min((block / kBlockRows + 1) * kBlockRows, t.m_rowCount);
        const size_t rows = end - block;
        for (size_t i = 0; i < rows; ++i) cursor[i] = fields;  // the null flags
        for (size_t f = 0; f < fields; ++f) {
            const uint64_t* values = t.m_columns[f].values.data() + block;
            ValidBits has(t.m_columns[f].valid.data(), block);
            const size_t width = cellBytes(forms[f]);
            if (forms[f] == CellForm::Text) {
                // A NULL text's value is 0: no length to add.
                for (size_t i = 0; i < rows; ++i)
                    cursor[i] += (has.next() ? width : 0) + MemTable::textLength(values[i]);
            } else {
                for (size_t i = 0; i < rows; ++i) cursor[i] += has.next() ? width : 0;
            }
        }
        size_t blockBytes = 0;
        for (size_t i = 0; i < rows; ++i) {
            const size_t rowBytes = cursor[i];
            cursor[i] = blockBytes;
            blockBytes += rowBytes;
        }

        for (size_t f = 0; f < fields; ++f) {
            const uint64_t* values = t.m_columns[f].values.data() + block;
            ValidBits has(t.m_columns[f].valid.data(), block);
            switch (forms[f]) {
                case CellForm::Int32:
                    for (size_t i = 0; i < rows; ++i) {
                        uint8_t* q = p + cursor[i];
                        if (has.next()) {
                            q[0] = 0;
                            storeU32(q + 1, static_cast<uint32_t>(values[i]));
                            cursor[i] += 5;
                        } else {
                            q[0] = 1;
                            cursor[i] += 1;
                        }
                    }
                    break;
                case CellForm::Boolean:
                    for (size_t i = 0; i < rows; ++i) {
                        uint8_t* q = p + cursor[i];
                        if (has.next()) {
                            q[0] = 0;
                            q[1] = values[i] != 0 ? 1 : 0;
                            cursor[i] += 2;
                        } else {
                            q[0] = 1;
                            cursor[i] += 1;
                        }
                    }
                    break;
                case CellForm::Double:
                case CellForm::Date:
                case CellForm::Currency:
                    for (size_t i = 0; i < rows; ++i) {
                        uint8_t* q = p + cursor[i];
                        if (has.next()) {
                            q[0] = 0;
                            std::memcpy(q + 1, &values[i], 8);
                            cursor[i] += 9;
                        } else {
                            q[0] = 1;
                            cursor[i] += 1;
                        }
                    }
                    break;
                case CellForm::LargeInt:
                    for (size_t i = 0; i < rows; ++i) {
                        uint8_t* q = p + cursor[i];
                        if (has.next()) {
                            const double d = static_cast<double>(static_cast<int64_t>(values[i]));
                            q[0] = 0;
                            std::memcpy(q + 1, &d, 8);
                            cursor[i] += 9;
                        } else {
                            q[0] = 1;
                            cursor[i] += 1;
                        }
                    }
                    break;
                case CellForm::Text:
                    for (size_t i = 0; i < rows; ++i) {
                        uint8_t* q = p + cursor[i];
                        if (has.next()) {
                            const uint64_t slot = values[i];
                            const size_t n = MemTable::textLength(slot);
                            q[0] = 0;
                            storeU32(q + 1, static_cast<uint32_t>(n));
                            copyShortBytes(q + 5, texts + MemTable::textOffset(slot), n);
                            cursor[i] += 5 + n;
                        } else {
                            q[0] = 1;
                            cursor[i] += 1;
                        }
                    }
                    break;
            }
        }
        p += blockBytes;
    }
    return p;
}

void DatasetImageRows::read(ByteStream& source, MemTable& t, size_t rows, MemoryBudget& budget) {
    const size_t first = t.m_rowCount;
    const size_t last = first + rows;
    // Every cell of the new rows is written below, NULLs as 0.
    if (last > t.m_capacity) t.growRows(last, false);
    if (t.m_columns.empty()) {
        t.m_rowCount = last;
        return;
    }
    struct In {
        uint64_t* values;
        uint64_t* valid;
        CellForm form;
    };
    std::vector<In> columns(t.m_columns.size());
    bool texts = false;
    for (size_t f = 0; f < columns.size(); ++f) {
        MemTable::Column& c = t.m_columns[f];
        columns[f] = {c.values.data(), c.valid.data(), cellFormOf(t.m_fields[f].type)};
        texts = texts || columns[f].form == CellForm::Text;
    }

    // Until the rows are complete, text values hold offsets into the image:
    // a refused image leaves none of its rows behind.
    struct Undo {
        MemTable& t;
        size_t first, last;
        bool armed = true;
        ~Undo() {
            if (armed) t.dropRowsFrom(first, last);
        }
    } undo{t, first, last};

    const uint8_t* const base = source.data() + source.position();
    const uint8_t* const end = source.data() + source.size();
    if (static_cast<size_t>(end - base) > std::numeric_limits<uint32_t>::max())
        throw MalformedMessageError(kTooLarge);
    const uint8_t* p = base;
    // A cell's flag and fixed part take at most kMaxFixedCell bytes: before
    // `roomy` a cell needs no check but for a text's bytes.
    constexpr size_t kMaxFixedCell = 1 + 8;
    const uint8_t* const roomy =
        static_cast<size_t>(end - base) > kMaxFixedCell ? end - kMaxFixedCell : base;
    size_t textBytes = 0;
    for (size_t row = first; row < last; ++row) {
        const size_t word = row >> 6;
        const uint64_t bit = uint64_t{1} << (row & 63);
        for (const In& c : columns) {
            if (p >= roomy) [[unlikely]] {
                if (p == end) throw StreamReadError();
                if (*p == 0 && cellBytes(c.form) > static_cast<size_t>(end - p - 1))
                    throw StreamReadError();
            }
            if (*p++ != 0) {  // NULL
                c.values[row] = 0;
                continue;
            }
            switch (c.form) {
                case CellForm::Int32: {
                    const int32_t v = static_cast<int32_t>(loadU32(p));
                    p += 4;
                    c.values[row] = static_cast<uint64_t>(int64_t{v});
                    break;
                }
                case CellForm::Boolean:
                    c.values[row] = *p++ != 0 ? 1 : 0;
                    break;
                case CellForm::Double:
                    std::memcpy(&c.values[row], p, 8);
                    p += 8;
                    break;
                case CellForm::Date: {
                    double d;
                    std::memcpy(&d, p, 8);
                    p += 8;
                    if (d == 0) {  // a date of exactly 0 is how a NULL date arrives
                        c.values[row] = 0;
                        continue;
                    }
                    c.values[row] = std::bit_cast<uint64_t>(d);
                    break;
                }
                case CellForm::Currency: {
                    double d;
                    std::memcpy(&d, p, 8);
                    p += 8;
                    c.values[row] = std::bit_cast<uint64_t>(roundCurrency(d));
                    break;
                }
                case CellForm::LargeInt: {
                    double d;
                    std::memcpy(&d, p, 8);
                    p += 8;
                    if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
                        throw MalformedMessageError("Dataset: entero fuera de rango");
                    c.values[row] = static_cast<uint64_t>(static_cast<int64_t>(d));
                    break;
                }
                case CellForm::Text: {
                    const int32_t n = static_cast<int32_t>(loadU32(p));
                    p += 4;
                    if (n < 0 || static_cast<size_t>(n) > static_cast<size_t>(end - p))
                        throw StreamReadError();
                    c.values[row] =
                        MemTable::textSlot(static_cast<size_t>(p - base), static_cast<size_t>(n));
                    textBytes += static_cast<size_t>(n);
                    p += n;
                    break;
                }
                default:
                    __builtin_unreachable();  // every form is a case above
            }
            c.valid[word] |= bit;
        }
    }

    if (texts) {
        // The texts, charged at what the arena takes, then copied in.
        budget.charge(textBytes, kTooLarge);
        if (textBytes > std::numeric_limits<uint32_t>::max() - t.m_text.size())
            throw MalformedMessageError(kTooLarge);
        t.m_text.reserve(t.m_text.size() + textBytes);
        for (const In& c : columns) {
            if (c.form != CellForm::Text) continue;
            for (size_t row = first; row < last; ++row) {
                if (!((c.valid[row >> 6] >> (row & 63)) & 1)) continue;
                const uint64_t slot = c.values[row];
                const size_t n = MemTable::textLength(slot);
                const size_t at = t.m_text.size();
                copyShortBytes(t.m_text.appendUninitialised(n), base + MemTable::textOffset(slot),
                               n);
                c.values[row] = MemTable::textSlot(at, n);
            }
        }
    }
    t.m_rowCount = last;
    undo.armed = false;
    source.seek(static_cast<size_t>(p - source.data()));
}

void TDtsStreamConverter::SaveToStream(MemTable& dataset, ByteStream& target, uint8_t flags) {
    SaveToStream(static_cast<const MemTable*>(&dataset), target, flags);
    dataset.moveTo(dataset.rowCount());
}

void TDtsStreamConverter::SaveToStream(const MemTable* dataset, ByteStream& target, uint8_t flags) {
    if (dataset == nullptr || !dataset->active()) {
        target.writeU8(0);
        return;
    }
    const MemTable& table = *dataset;
    const size_t fromRow = firstRowOf(table, flags);
    const size_t size = headerBytes(table, flags) + DatasetImageRows::size(table, fromRow);
    uint8_t* const begin = target.writeArea(size);
    uint8_t* p = begin;
    *p++ = 1;
    const uint8_t flagBytes[8] = {uint8_t((flags & dfNoFieldDefs) ? 1 : 0),
                                  uint8_t((flags & dfFromFirst) ? 1 : 0),
                                  uint8_t((flags & dfKeepPosition) ? 1 : 0),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0};
    p = putBytes(p, flagBytes, sizeof flagBytes);
    if (!(flags & dfNoFieldDefs)) {
        p = put32(p, static_cast<uint32_t>(table.fieldCount()));
        for (const FieldDef& def : table.fieldDefs()) {
            p = putString(p, def.name);
            p = putString(p, fieldTypeName(def.type));
            p = put32(p, static_cast<uint32_t>(def.size));
            *p++ = def.required ? 1 : 0;
        }
    }
    p = put32(p, static_cast<uint32_t>(table.rowCount() - fromRow));
    p = DatasetImageRows::write(table, fromRow, p);
    if (p != begin + size) throw std::logic_error("Dataset: tama\xF1o de imagen err\xF3neo");
}

void TDtsStreamConverter::LoadFromStream(ByteStream& source, MemTable& target) {
    MemoryBudget budget(ProtocolLimits::kDefaultMaxDatasetBytes);
    LoadFromStream(source, target, budget);
}

void TDtsStreamConverter::LoadFromStream(ByteStream& source, MemTable& target,
                                         MemoryBudget& budget) {
    if (source.readU8() == 0) return;
    uint8_t flagBytes[8];
    source.read(flagBytes, sizeof flagBytes);
    const bool noFieldDefs = flagBytes[0] != 0;

    if (!noFieldDefs) {
        const int32_t fieldCount = source.readI32();
        if (fieldCount < 0 ||
            static_cast<size_t>(fieldCount) > source.remaining() / kMinFieldDefBytes)
            throw MalformedMessageError("Dataset: n\xFAmero de campos inv\xE1lido");
        budget.chargeEach(static_cast<size_t>(fieldCount), kFieldDefMemoryBytes, kTooLarge);
        target.clearFieldDefs();
        for (int32_t i = 0; i < fieldCount; ++i) {
            FieldDef def;
            def.name = source.readString();
            budget.charge(textMemoryBytes(def.name.size()), kTooLarge);
            const std::string typeName = source.readString();
            if (!fieldTypeFromName(typeName, def.type))
                throw MalformedMessageError("Dataset: tipo de campo desconocido '" + typeName +
                                            "'");
            def.size = source.readI32();
            def.required = source.readU8() != 0;
            target.addFieldDef(std::move(def));
        }
        target.open();
    } else {
        if (!target.active()) target.open();
    }

    const int32_t rowCount = source.readI32();
    const size_t fields = static_cast<size_t>(target.fieldCount());
    // Every cell takes at least its null flag.
    if (rowCount < 0 ||
        (fields > 0 && static_cast<size_t>(rowCount) > source.remaining() / fields) ||
        (fields == 0 && static_cast<size_t>(rowCount) > kMaxEmptyRows))
        throw MalformedMessageError("Dataset: n\xFAmero de filas inv\xE1lido");
    // Every cell of every row, before the first row is built.
    budget.chargeEach(static_cast<size_t>(rowCount) * fields, kCellMemoryBytes, kTooLarge);

    DatasetImageRows::read(source, target, static_cast<size_t>(rowCount), budget);
    target.first();
}

}  // namespace protocol
