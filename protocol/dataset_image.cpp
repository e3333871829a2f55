#include "protocol/dataset_image.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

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

// Rows go out one after the other, each cell at the write position: the
// columns' arrays are read side by side, the image is written straight
// through, and the form of each column (fixed for the table) keeps the
// switch below predictable.
uint8_t* DatasetImageRows::write(const MemTable& t, size_t fromRow, uint8_t* p) {
    const size_t fields = t.m_columns.size();
    if (fields == 0) return p;
    struct Out {
        const uint64_t* values;
        const uint64_t* valid;
        CellForm form;
    };
    std::vector<Out> columns(fields);
    for (size_t f = 0; f < fields; ++f) {
        const MemTable::Column& c = t.m_columns[f];
        columns[f] = {c.values.data(), c.valid.data(), cellFormOf(t.m_fields[f].type)};
    }
    const char* const texts = t.m_text.data();
    for (size_t row = fromRow; row < t.m_rowCount; ++row) {
        const size_t word = row >> 6;
        const unsigned bit = static_cast<unsigned>(row & 63);
        for (const Out& c : columns) {
            if (!((c.valid[word] >> bit) & 1)) {
                *p++ = 1;  // NULL
                continue;
            }
            *p++ = 0;
            const uint64_t v = c.values[row];
            switch (c.form) {
                case CellForm::Int32:
                    storeU32(p, static_cast<uint32_t>(v));
                    p += 4;
                    break;
                case CellForm::Boolean:
                    *p++ = v != 0 ? 1 : 0;
                    break;
                case CellForm::Double:
                case CellForm::Date:
                case CellForm::Currency:
                    std::memcpy(p, &v, 8);
                    p += 8;
                    break;
                case CellForm::LargeInt: {
                    const double d = static_cast<double>(static_cast<int64_t>(v));
                    std::memcpy(p, &d, 8);
                    p += 8;
                    break;
                }
                case CellForm::Text: {
                    const size_t n = MemTable::textLength(v);
                    storeU32(p, static_cast<uint32_t>(n));
                    copyShortBytes(p + 4, texts + MemTable::textOffset(v), n);
                    p += 4 + n;
                    break;
                }
            }
        }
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

    // A refused image leaves none of its rows, and none of its texts, behind.
    const size_t textStart = t.m_text.size();
    struct Undo {
        MemTable& t;
        size_t first, last, textStart;
        bool armed = true;
        ~Undo() {
            if (!armed) return;
            t.dropRowsFrom(first, last);
            t.m_text.truncate(textStart);
            t.m_text.shrinkToFit();
        }
    } undo{t, first, last, textStart};

    const uint8_t* const base = source.data() + source.position();
    const uint8_t* const end = source.data() + source.size();
    if (static_cast<size_t>(end - base) > std::numeric_limits<uint32_t>::max())
        throw MalformedMessageError(kTooLarge);
    // The texts go straight into the table's arena as they are read: it gets
    // room for the most they can be, the rest of the image (no more than
    // the image itself, already in memory), and gives back what they did not
    // take. What they take is charged once they are all read.
    if (texts) {
        const size_t most = static_cast<size_t>(end - base);
        if (most > std::numeric_limits<uint32_t>::max() - textStart)
            throw MalformedMessageError(kTooLarge);
        t.m_text.reserve(textStart + most);
    }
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
                    const size_t at = t.m_text.size();
                    copyShortBytes(t.m_text.appendUninitialised(static_cast<size_t>(n)), p,
                                   static_cast<size_t>(n));
                    c.values[row] = MemTable::textSlot(at, static_cast<size_t>(n));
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

    // The texts, charged at what the arena took; the room left behind them
    // goes back.
    if (texts) {
        budget.charge(textBytes, kTooLarge);
        t.m_text.shrinkToFit();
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
    const size_t size = ImageSize(dataset, flags);
    uint8_t* const begin = target.writeArea(size);
    if (WriteImage(dataset, flags, begin) != begin + size)
        throw std::logic_error("Dataset: tama\xF1o de imagen err\xF3neo");
}

uint8_t* TDtsStreamConverter::WriteImage(const MemTable* dataset, uint8_t flags, uint8_t* p) const {
    if (dataset == nullptr || !dataset->active()) {
        *p++ = 0;
        return p;
    }
    const MemTable& table = *dataset;
    const size_t fromRow = firstRowOf(table, flags);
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
    return DatasetImageRows::write(table, fromRow, p);
}

size_t TDtsStreamConverter::ImageSize(const MemTable* dataset, uint8_t flags) const {
    if (dataset == nullptr || !dataset->active()) return 1;
    return headerBytes(*dataset, flags) +
           DatasetImageRows::size(*dataset, firstRowOf(*dataset, flags));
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
        if (fieldCount < 0 || fieldCount > kMaxDatasetFields ||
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

// --- DatasetImageWriter

DatasetImageWriter::DatasetImageWriter(const std::vector<FieldDef>& fields, uint8_t flags) {
    // The header is that of an empty table with these definitions, as
    // SaveToStream writes it, without its row count.
    MemTable structure;
    for (const FieldDef& def : fields) {
        structure.addFieldDef(def);
        m_forms.push_back(static_cast<uint8_t>(cellFormOf(def.type)));
    }
    structure.open();
    ByteStream image;
    TDtsStreamConverter().SaveToStream(&structure, image, flags);
    m_header.assign(image.data(), image.data() + image.size() - 4);
}

void DatasetImageWriter::begin(ByteStream& out, size_t expectedBytes) {
    out.reserve(out.position() + std::max(expectedBytes, m_header.size() + 4));
    out.write(m_header.data(), m_header.size());
    m_countAt = out.position();
    out.writeU32(0);
    m_out = &out;
    m_rows = 0;
    m_cell = 0;
}

void DatasetImageWriter::checkBegun() const {
    if (m_out == nullptr || m_forms.empty())
        throw std::logic_error("Dataset: imagen sin comenzar o sin campos");
}

void DatasetImageWriter::advance() {
    if (++m_cell == m_forms.size()) {
        m_cell = 0;
        ++m_rows;
    }
}

uint8_t* DatasetImageWriter::cell(uint8_t form, size_t valueBytes) {
    checkBegun();
    const uint8_t field = m_forms[m_cell];
    if (form != field && !(form == uint8_t(CellForm::Double) && field == uint8_t(CellForm::Date)))
        throw std::logic_error("Dataset: valor de otro tipo que su campo");
    advance();
    uint8_t* p = m_out->writeArea(1 + valueBytes);
    *p = 0;  // not NULL
    return p + 1;
}

void DatasetImageWriter::null() {
    checkBegun();
    advance();
    m_out->writeU8(1);
}

void DatasetImageWriter::text(std::string_view bytes) {
    uint8_t* p = cell(uint8_t(CellForm::Text), 4 + bytes.size());
    storeU32(p, static_cast<uint32_t>(bytes.size()));
    putBytes(p + 4, bytes.data(), bytes.size());
}

void DatasetImageWriter::real(double value) {
    std::memcpy(cell(uint8_t(CellForm::Double), 8), &value, 8);
}

void DatasetImageWriter::integer(int32_t value) {
    storeU32(cell(uint8_t(CellForm::Int32), 4), static_cast<uint32_t>(value));
}

void DatasetImageWriter::boolean(bool value) {
    *cell(uint8_t(CellForm::Boolean), 1) = value ? 1 : 0;
}

void DatasetImageWriter::finish() {
    if (m_out == nullptr) throw std::logic_error("Dataset: imagen sin comenzar");
    if (m_cell != 0) throw std::logic_error("Dataset: imagen terminada en medio de una fila");
    storeU32(m_out->data() + m_countAt, static_cast<uint32_t>(m_rows));
    m_out = nullptr;
}

}  // namespace protocol
