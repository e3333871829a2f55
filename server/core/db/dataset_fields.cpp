// TInterfaseDataset: result columns and the values of the current row.

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "server/core/db/blob.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/interfase_dataset_impl.h"

namespace server::db {
namespace {

// Reads a T out of the raw row bytes. memcpy is used because a value in the row buffer need not be
// aligned for T, and a cast pointer would break the aliasing rules. T must be trivially copyable,
// and the caller must have checked that the column's type has that width.
template <class T>
T load(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Folds byte by byte, so a letter encoded in several bytes is not folded as a unit. The casts keep
// bytes above 127 from reaching toupper as negative values, which is undefined.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Strips spaces and tabs only; a line break stays and makes the parsers below refuse the text. The
// result is a view into the caller's characters.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

[[noreturn]] void conversionError(std::string_view value, const char* what) {
    throw DbError("'" + std::string(value) + "' is not a valid " + what + " value");
}

int64_t parseInteger(std::string_view text) {
    std::string_view t = trimmed(text);
    // from_chars accepts a leading minus but no plus, so the plus is dropped first.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // The whole text must be used up: "12abc" and "12.0" stop early and are refused, as are blank
    // text and a number beyond 64 bits. The error quotes the text untrimmed.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        conversionError(text, "integer");
    return value;
}

double parseFloat(std::string_view text) {
    std::string_view t = trimmed(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double value = 0;
    // from_chars ignores the locale, so the decimal separator is the point: "1,5" stops at the
    // comma and is refused below.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        conversionError(text, "floating point");
    return value;
}

// Gives the shortest text that reads back as the same double, such as "0.1". The longest such text
// has 24 characters, so the buffer suffices and ec needs no check.
std::string floatText(double value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

// Returns the stored integer without applying the scale: 12.34 in a column of scale -2 comes back
// as 1234. Callers must have narrowed sqlType to the integer types, since the default branch reads
// eight bytes.
int64_t scaledInteger(const ColumnSlot& c, const unsigned char* p) {
    switch (c.info.sqlType) {
        case SQL_SHORT:
            return load<int16_t>(p);
        case SQL_LONG:
            return load<int32_t>(p);
        default:
            return load<int64_t>(p);  // SQL_INT64, SQL_QUAD
    }
}

int32_t toInt32(int64_t value) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw DbError("Integer value " + std::to_string(value) + " out of range");
    return static_cast<int32_t>(value);
}

int64_t truncToInt64(double value) {
    double t = std::trunc(value);
    // The bound is 2^63, exact as a double. It is excluded at the top because int64_t ends one
    // below it, and included at the bottom. The negated test also catches NaN, which fails both
    // comparisons; casting any of these values would be undefined.
    if (!(t >= -9.2233720368547758e18 && t < 9.2233720368547758e18))
        throw DbError("Value " + floatText(value) + " out of the integer range");
    return static_cast<int64_t>(t);
}

}  // namespace

// ----- Impl: row access

const ColumnSlot& TInterfaseDataset::Impl::column(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= columns.size())
        throw DbError("Invalid column position " + std::to_string(i));
    return columns[static_cast<size_t>(i)];
}

// The first match wins: if two result columns are both called ID, the second can be reached by
// position only.
int TInterfaseDataset::Impl::indexOf(std::string_view name) const {
    for (size_t i = 0; i < columns.size(); ++i) {
        if (equalsNoCase(columns[i].info.name, name)) return static_cast<int>(i);
    }
    return -1;
}

int TInterfaseDataset::Impl::requireIndex(std::string_view name) const {
    int i = indexOf(name);
    if (i < 0) throw DbError("Field \"" + std::string(name) + "\" not found");
    return i;
}

void TInterfaseDataset::Impl::requireRow() const {
    if (!hasRow) throw DbError("The statement has no current row");
}

// Reads a blob at most once per row: cacheSerial notes the rowSerial for which the slot was
// filled. The index is used unchecked, so callers must have passed it through column(), as text()
// does.
const std::string& TInterfaseDataset::Impl::blobBytes(int i) {
    std::string& cached = cache[static_cast<size_t>(i)];
    if (cacheSerial[static_cast<size_t>(i)] == rowSerial) return cached;
    const ColumnSlot& c = columns[static_cast<size_t>(i)];
    cached.clear();
    if (!isNull(c)) {
        ISC_QUAD id = load<ISC_QUAD>(data(c));
        Firebird::ITransaction* tra = transaction->handle();
        try {
            cached = Blob::readWhole(transaction->attachmentHandle(), tra, id);
        } catch (const DbError& e) {
            // The transaction is told of the failed read before the error goes on to the caller.
            transaction->markStatementFailed(e);
            throw;
        }
    }
    // Stamped only after a successful read, so a failed one is tried again instead of being
    // answered from an empty cache. A NULL blob is stamped too, as empty bytes.
    cacheSerial[static_cast<size_t>(i)] = rowSerial;
    return cached;
}

// The value as text: CHAR and VARCHAR without copying, the rest converted
// into the row cache.
std::string_view TInterfaseDataset::Impl::text(int i) {
    requireRow();
    const ColumnSlot& c = column(i);
    // NULL gives an empty view, the same as an empty text; only FieldIsNull tells them apart.
    if (isNull(c)) return {};
    const unsigned char* p = data(c);
    const auto* chars = reinterpret_cast<const char*>(p);
    switch (c.info.sqlType) {
        case SQL_TEXT:
            // A CHAR comes at its full length, with its trailing padding.
            return {chars, c.info.length};
        case SQL_VARYING:
            // A VARCHAR starts with a two-byte length, and its characters follow.
            return {chars + 2, load<uint16_t>(p)};
        case SQL_BLOB:
            return blobBytes(i);
        default:
            break;
    }
    std::string& out = cache[static_cast<size_t>(i)];
    switch (c.info.sqlType) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
        case SQL_QUAD:
            out = scaledIntegerText(scaledInteger(c, p), c.info.scale);
            break;
        case SQL_FLOAT:
            out = floatText(load<float>(p));
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            out = floatText(load<double>(p));
            break;
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts = load<ISC_TIMESTAMP>(p);
            out = protocol::dateTimeText(dateTimeFromIsc(ts.timestamp_date, ts.timestamp_time));
            break;
        }
        case SQL_TYPE_DATE:
            out = protocol::shortDateText(dateFromIsc(load<ISC_DATE>(p)));
            break;
        case SQL_TYPE_TIME:
            out = protocol::formatDateTime("hh:nn:ss", timeFromIsc(load<ISC_TIME>(p)));
            break;
        case SQL_BOOLEAN:
            out = *p ? "True" : "False";
            break;
        default:
            throw DbError("Column \"" + c.info.name + "\" cannot be read as text");
    }
    // Marks the slot as holding no blob of the current row. Converted values are not reused: each
    // call converts again, as only blobBytes compares serials.
    cacheSerial[static_cast<size_t>(i)] = 0;
    return out;
}

// ----- Columns

int TInterfaseDataset::FieldCount() {
    // Columns are known once the statement is prepared, so the column methods prepare first and
    // need no current row. The value methods do the opposite: they demand a row and do not
    // prepare.
    m_impl->prepare();
    return static_cast<int>(m_impl->columns.size());
}

std::string TInterfaseDataset::FieldName(int i) {
    m_impl->prepare();
    return m_impl->column(i).info.name;
}

// Can differ from FieldInfo(i).type, which still says Unknown for the column handled here.
DbFieldType TInterfaseDataset::FieldDataType(int i) {
    m_impl->prepare();
    const ColumnInfo& info = m_impl->column(i).info;
    // A NUMERIC on a storage the dataset mapping does not know reads as Float.
    if (info.type == DbFieldType::Unknown && info.scale < 0) return DbFieldType::Float;
    return info.type;
}

const ColumnInfo& TInterfaseDataset::FieldInfo(int i) {
    m_impl->prepare();
    return m_impl->column(i).info;
}

int TInterfaseDataset::FieldIndex(std::string_view name) {
    m_impl->prepare();
    return m_impl->indexOf(name);
}

// ----- Values by position

bool TInterfaseDataset::FieldIsNull(int i) {
    m_impl->requireRow();
    return m_impl->isNull(m_impl->column(i));
}

std::string TInterfaseDataset::FieldAsString(int i) {
    return std::string(m_impl->text(i));
}

// The view points into the row's data or the column's cache slot, so it must be used or copied
// before the row changes or the column is read as text again.
std::string_view TInterfaseDataset::FieldAsStringView(int i) {
    return m_impl->text(i);
}

int64_t TInterfaseDataset::FieldAsInt64(int i) {
    Impl& d = *m_impl;
    d.requireRow();
    const ColumnSlot& c = d.column(i);
    if (d.isNull(c)) return 0;
    const unsigned char* p = d.data(c);
    switch (c.info.sqlType) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
        case SQL_QUAD: {
            int64_t v = scaledInteger(c, p);
            if (c.info.scale == 0) return v;
            // Scaled: the integral part, truncated toward zero.
            if (c.info.scale < 0) {
                // Integer division keeps every digit, where a double would lose some above 2^53.
                // With scale -2, 1299 / 100 gives 12 and -1299 / 100 gives -12. The limit of 18
                // steps keeps div at 10^18 or less, which fits int64_t.
                int64_t div = 1;
                for (int k = 0; k < -c.info.scale && k < 18; ++k) div *= 10;
                return v / div;
            }
            // A positive scale multiplies and may leave the 64-bit range, so this path goes
            // through the range check.
            return truncToInt64(scaledIntegerValue(v, c.info.scale));
        }
        case SQL_FLOAT:
            return truncToInt64(load<float>(p));
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return truncToInt64(load<double>(p));
        case SQL_BOOLEAN:
            return *p ? 1 : 0;
        case SQL_TEXT:
        case SQL_VARYING:
        case SQL_BLOB:
            // Text must be a whole integer: "12.5" throws, though a numeric 12.5 is truncated to
            // 12. An empty text throws as well, while NULL has already answered 0.
            return parseInteger(d.text(i));
        default:
            throw DbError("Column \"" + c.info.name + "\" cannot be read as an integer");
    }
}

int32_t TInterfaseDataset::FieldAsInteger(int i) {
    // A value beyond 32 bits throws instead of wrapping.
    return toInt32(FieldAsInt64(i));
}

double TInterfaseDataset::FieldAsFloat(int i) {
    Impl& d = *m_impl;
    d.requireRow();
    const ColumnSlot& c = d.column(i);
    if (d.isNull(c)) return 0.0;
    const unsigned char* p = d.data(c);
    switch (c.info.sqlType) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
        case SQL_QUAD:
            return scaledIntegerValue(scaledInteger(c, p), c.info.scale);
        case SQL_FLOAT:
            return load<float>(p);
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return load<double>(p);
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
            // FieldAsDateTime sends numeric columns back to FieldAsFloat. The two do not loop,
            // because each hands over only types that the other converts itself.
            return FieldAsDateTime(i).toDays();
        case SQL_BOOLEAN:
            return *p ? 1.0 : 0.0;
        case SQL_TEXT:
        case SQL_VARYING:
        case SQL_BLOB:
            return parseFloat(d.text(i));
        default:
            throw DbError("Column \"" + c.info.name + "\" cannot be read as a number");
    }
}

protocol::DateTime TInterfaseDataset::FieldAsDateTime(int i) {
    Impl& d = *m_impl;
    d.requireRow();
    const ColumnSlot& c = d.column(i);
    if (d.isNull(c)) return protocol::DateTime();
    const unsigned char* p = d.data(c);
    switch (c.info.sqlType) {
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts = load<ISC_TIMESTAMP>(p);
            return dateTimeFromIsc(ts.timestamp_date, ts.timestamp_time);
        }
        case SQL_TYPE_DATE:
            return dateFromIsc(load<ISC_DATE>(p));
        case SQL_TYPE_TIME:
            return timeFromIsc(load<ISC_TIME>(p));
        case SQL_TEXT:
        case SQL_VARYING:
        case SQL_BLOB: {
            std::string_view t = d.text(i);
            protocol::DateTime value;
            // Only the parser gets the trimmed text; the error quotes the value as stored.
            if (!protocol::parseDateTimeText(trimmed(t), value)) conversionError(t, "date");
            return value;
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return protocol::DateTime::fromDays(FieldAsFloat(i));
        default:
            throw DbError("Column \"" + c.info.name + "\" cannot be read as a date");
    }
}

// Goes through text(), so it also writes columns that are not blobs, in their text form, and NULL
// as zero bytes. The whole value is in memory before it is written.
void TInterfaseDataset::ReadBlobToStream(int i, protocol::ByteStream& stream) {
    std::string_view bytes = m_impl->text(i);
    stream.write(bytes);
}

// ----- Values by name

bool TInterfaseDataset::FieldByNameIsNull(std::string_view name) {
    // The by-name readers search the columns on each call, so a loop over many rows does better to
    // take FieldIndex once. The name is resolved before the row is checked: an unknown name is
    // reported even when there is no current row.
    return FieldIsNull(m_impl->requireIndex(name));
}
std::string TInterfaseDataset::FieldByNameAsString(std::string_view name) {
    return FieldAsString(m_impl->requireIndex(name));
}
int32_t TInterfaseDataset::FieldByNameAsInteger(std::string_view name) {
    return FieldAsInteger(m_impl->requireIndex(name));
}
int64_t TInterfaseDataset::FieldByNameAsInt64(std::string_view name) {
    return FieldAsInt64(m_impl->requireIndex(name));
}
double TInterfaseDataset::FieldByNameAsFloat(std::string_view name) {
    return FieldAsFloat(m_impl->requireIndex(name));
}
protocol::DateTime TInterfaseDataset::FieldByNameAsDateTime(std::string_view name) {
    return FieldAsDateTime(m_impl->requireIndex(name));
}
void TInterfaseDataset::ReadBlobByNameToStream(std::string_view name,
                                               protocol::ByteStream& stream) {
    ReadBlobToStream(m_impl->requireIndex(name), stream);
}

}  // namespace server::db
