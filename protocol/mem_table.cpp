/*
 * Holds a table in memory column by column, with one 64-bit slot per row and a bitmap that tells
 * values from NULLs. Numbers and booleans sit in the slot itself, while a text slot packs an
 * offset and a length into one arena shared by the whole table. Cell writes are converted to the
 * column's kind first, and reads convert back on demand. Replaced or deleted texts leave dead
 * bytes that m_textGarbage counts, until compaction rebuilds the arena and rewrites the slots.
 * Rows between the row count and the capacity are kept zeroed and NULL, which lets append and
 * copyFrom take them over without clearing.
 */
#include "protocol/mem_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "protocol/ascii.h"

namespace protocol {
namespace {

// Strips spaces and tabs only. The result is a view into the caller's text, and an all-blank text
// becomes empty.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Decides by the first character alone and does not trim, so "Yes" is true and " Yes" is not
// recognised. On failure out keeps its value, which convertToBoolean relies on.
bool textAsBoolean(std::string_view s, bool& out) {
    if (s.empty()) return false;
    const char c = s[0];
    if (c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1') {
        out = true;
        return true;
    }
    if (c == 'F' || c == 'f' || c == 'N' || c == 'n' || c == '0') {
        out = false;
        return true;
    }
    return false;
}

// Rounds up: 64 rows need one word, 65 need two, none need none.
size_t bitmapWords(size_t rows) {
    return (rows + 63) / 64;
}

// Clears bits [from, to) of a bitmap.
void clearBits(std::vector<uint64_t>& words, size_t from, size_t to) {
    while (from < to) {
        const size_t w = from >> 6;
        const size_t bit = from & 63;
        // Handles one word per round. For [60, 70) the first round clears the top 4 bits of word
        // 0, the second the low 6 bits of word 1.
        const size_t n = std::min<size_t>(64 - bit, to - from);
        // Shifting a 64-bit value by 64 is undefined, so the full word has its own case.
        const uint64_t mask = n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1) << bit;
        words[w] &= ~mask;
        from += n;
    }
}

// Removes bit `index` of the first `count` bits: the bits above it move down
// by one and bit count - 1 becomes 0.
void removeBit(std::vector<uint64_t>& words, size_t index, size_t count) {
    // Needs index < count, and the bits from count upward must already be 0, since one of them may
    // move into bit count - 1.
    const size_t w = index >> 6;
    const size_t last = (count - 1) >> 6;
    const uint64_t below = (uint64_t{1} << (index & 63)) - 1;
    // With index 2 the word 11011 keeps its low 11 and gets 1100 from the shifted part, giving
    // 1111: the bits of rows 3 and 4 now stand at 2 and 3.
    words[w] = (words[w] & below) | ((words[w] >> 1) & ~below);
    for (size_t i = w; i < last; ++i) {
        // The shift left bit 63 free for bit 0 of the next word. That bit must be taken before the
        // next word is shifted itself.
        words[i] |= words[i + 1] << 63;
        words[i + 1] >>= 1;
    }
}

[[noreturn]] void badText(std::string_view text, const FieldDef& f) {
    throw ConversionError("'" + std::string(text) + "' no es un valor v\xE1lido para el campo " +
                          f.name);
}

}  // namespace

CellKind cellKindOf(FieldType type) {
    // Settled before valueClassOf is asked, as the switch below has no case for a 64-bit integer
    // class.
    if (type == FieldType::LargeInt) return CellKind::Integer;
    switch (valueClassOf(type)) {
        case ValueClass::Int32:
            return CellKind::Integer;
        case ValueClass::Boolean:
            return CellKind::Boolean;
        case ValueClass::Double:
        case ValueClass::Currency:
            return CellKind::Float;
        case ValueClass::Text:
            break;
    }
    return CellKind::Text;
}

// Estimates the heap bytes a std::string of this length would take. Short texts fit inside the
// object and cost nothing; longer ones count one more byte for the terminator.
size_t textMemoryBytes(size_t length) {
    static const size_t inlineRoom = std::string().capacity();
    return length <= inlineRoom ? 0 : length + 1;
}

std::string formatGeneralFloat(double v) {
    // Negative zero compares equal to 0 as well, so it never prints as "-0".
    if (v == 0) return "0";
    char buf[64];
    // Fifteen significant digits hide binary rounding noise: the sum 0.1 + 0.2 prints as "0.3".
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    std::string s(buf, res.ptr);
    // "1e+20" -> "1E20", "1e-05" -> "1E-5" as the general format writes exponents.
    const size_t e = s.find('e');
    if (e != std::string::npos) {
        std::string mant = s.substr(0, e);
        std::string exp = s.substr(e + 1);
        bool neg = !exp.empty() && exp[0] == '-';
        if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
        while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
        s = mant + "E" + (neg ? "-" : "") + exp;
    }
    return s;
}

bool parseFloatText(std::string_view text, double& out) {
    text = trimBlanks(text);
    if (text.empty()) return false;
    // from_chars does not accept a leading plus sign, so it is removed first.
    if (text[0] == '+') text.remove_prefix(1);
    auto res =
        std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::general);
    // The whole text must be consumed, so "12abc" fails. from_chars also understands "inf" and
    // "nan", which isfinite turns away. After a failure out may still have been changed.
    return res.ec == std::errc() && res.ptr == text.data() + text.size() && std::isfinite(out);
}

bool parseIntegerText(std::string_view text, int64_t& out) {
    text = trimBlanks(text);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    auto res = std::from_chars(text.data(), text.data() + text.size(), out, 10);
    // "12.5" fails because parsing stops at the point, and a number beyond 64 bits fails through
    // ec.
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

MemTable::Column MemTable::makeColumn(FieldType type) {
    Column c;
    c.kind = cellKindOf(type);
    // The two flags record what the shared kinds lose: int32 makes stores narrow to 32 bits,
    // currency makes them round.
    c.int32 = c.kind == CellKind::Integer && type != FieldType::LargeInt;
    c.currency = valueClassOf(type) == ValueClass::Currency;
    return c;
}

void MemTable::throwNoCell() {
    throw std::out_of_range("MemTable: no such row or field");
}

void MemTable::throwNotText(int f) const {
    throw std::logic_error("MemTable: the field " + m_fields[static_cast<size_t>(f)].name +
                           " does not hold texts");
}

void MemTable::clearFieldDefs() {
    // Closing comes first, while the columns that own the rows still exist. The capacity returns
    // to 0 because no column is left to have storage.
    close();
    m_fields.clear();
    m_columns.clear();
    m_capacity = 0;
}

void MemTable::addFieldDef(FieldDef def) {
    // Adding a field drops all rows. The new column then gets the full current capacity, as row
    // operations assume equally long columns.
    close();
    Column c = makeColumn(def.type);
    c.values.assign(m_capacity, 0);
    c.valid.assign(bitmapWords(m_capacity), 0);
    // Room first, so that the two lists stay in step if it fails; it grows
    // by doubling, so a table of many fields is defined in linear time.
    if (m_fields.size() == m_fields.capacity())
        m_fields.reserve(std::max<size_t>(8, 2 * m_fields.size()));
    // If this push fails, neither list has changed; the one after it needs no allocation, thanks
    // to the room made above.
    m_columns.push_back(std::move(c));
    m_fields.push_back(std::move(def));
}

// Linear search that ignores ASCII case. With duplicate names the first field wins.
int MemTable::fieldIndex(std::string_view name) const {
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (equalsIgnoreCaseAscii(m_fields[i].name, name)) return static_cast<int>(i);
    return -1;
}

// Also empties a table that was already open; the field definitions and row capacity stay.
void MemTable::open() {
    emptyTable();
    m_active = true;
}

void MemTable::close() {
    emptyTable();
    m_active = false;
}

void MemTable::emptyTable() {
    // Dropping rows does not count their texts as garbage, so the arena and the counter have to be
    // reset together right after.
    dropRowsFrom(0, m_rowCount);
    m_text.clear();
    m_textGarbage = 0;
    m_row = 0;
}

// Ends the table at from, so to must be the current row count. Clearing the slots and bits keeps
// the rule that unused rows read as NULL.
void MemTable::dropRowsFrom(size_t from, size_t to) {
    if (to > from) {
        for (Column& c : m_columns) {
            std::fill(c.values.begin() + static_cast<ptrdiff_t>(from),
                      c.values.begin() + static_cast<ptrdiff_t>(to), 0);
            clearBits(c.valid, from, to);
        }
    }
    m_rowCount = from;
    // A current row equal to the row count means that there is none; deleteRow then does nothing.
    if (m_row > m_rowCount) m_row = m_rowCount;
}

void MemTable::reserveRows(size_t rows) {
    if (rows > m_capacity) growRows(rows);
}

// Whatever zeroed says, the new bitmap words are 0, so the added rows read as NULL.
void MemTable::growRows(size_t capacity, bool zeroed) {
    for (Column& c : m_columns) {
        if (zeroed)
            c.values.resize(capacity, 0);
        else
            c.values.resize(capacity);
        c.valid.resize(bitmapWords(capacity), 0);
    }
    m_capacity = capacity;
}

void MemTable::append() {
    if (!m_active) open();
    // Doubling from 16 keeps the average cost of an append constant.
    if (m_rowCount == m_capacity) growRows(std::max<size_t>(16, m_capacity * 2));
    // The row needs no clearing, since rows past the count are NULL already.
    m_row = m_rowCount++;
}

void MemTable::deleteRow() {
    if (m_row >= m_rowCount) return;
    const size_t last = m_rowCount - 1;
    for (Column& c : m_columns) {
        // The length must be counted before the copy below overwrites the slot.
        if (c.kind == CellKind::Text && hasValue(c, m_row))
            m_textGarbage += textLength(c.values[m_row]);
        // Copying towards the front is allowed for overlapping ranges. Of three rows, deleting row
        // 1 moves row 2 into its place, and the current row then shows the former row 2.
        std::copy(c.values.begin() + static_cast<ptrdiff_t>(m_row + 1),
                  c.values.begin() + static_cast<ptrdiff_t>(m_rowCount),
                  c.values.begin() + static_cast<ptrdiff_t>(m_row));
        c.values[last] = 0;
        removeBit(c.valid, m_row, m_rowCount);
    }
    m_rowCount = last;
    if (m_row > m_rowCount) m_row = m_rowCount;
    compactTextsIfWasteful();
}

void MemTable::compactTextsIfWasteful() {
    // Waits until more than half of the arena is dead, so a compaction copies less than it frees.
    // Compaction moves the texts, so views into the arena do not survive this call.
    if (m_textGarbage > kMinCompactionBytes && m_textGarbage > m_text.size() / 2) compactTexts();
}

void MemTable::compactTexts() {
    TextArena fresh;
    // The room is reserved before any slot is rewritten, so a failure here leaves the table as it
    // was. The min keeps the subtraction from wrapping.
    fresh.reserve(m_text.size() - std::min(m_textGarbage, m_text.size()));
    for (Column& c : m_columns) {
        if (c.kind != CellKind::Text) continue;
        for (size_t row = 0; row < m_rowCount; ++row) {
            if (!hasValue(c, row)) continue;
            const uint64_t slot = c.values[row];
            const size_t length = textLength(slot);
            const size_t at = fresh.append(m_text.data() + textOffset(slot), length);
            // New offsets refer to fresh, so until the move below slots and arena do not belong
            // together; no cell may be read in between.
            c.values[row] = textSlot(at, length);
        }
    }
    m_text = std::move(fresh);
    m_textGarbage = 0;
}

// Adds to the garbage but does not compact, so callers that may clear a text cell do that
// afterwards.
void MemTable::clearCell(Column& c, size_t row) {
    if (c.kind == CellKind::Text && hasValue(c, row)) m_textGarbage += textLength(c.values[row]);
    c.values[row] = 0;
    c.valid[row >> 6] &= ~(uint64_t{1} << (row & 63));
}

// An empty text is stored as a value of length 0, which the bitmap keeps distinct from NULL.
void MemTable::storeText(Column& c, size_t row, std::string_view text) {
    const bool had = hasValue(c, row);
    const uint64_t old = c.values[row];
    const size_t oldLength = had ? textLength(old) : 0;
    if (had && text.size() <= oldLength) {
        // In place: the cell owns its bytes; memmove as the text may be its own.
        if (!text.empty()) std::memmove(m_text.data() + textOffset(old), text.data(), text.size());
        // Shrinking from 10 bytes to 4 keeps the offset and leaves 6 dead bytes behind.
        m_textGarbage += oldLength - text.size();
        c.values[row] = textSlot(textOffset(old), text.size());
    } else {
        constexpr size_t kMaxArena = std::numeric_limits<uint32_t>::max();
        std::string kept;
        // The min keeps the room left from wrapping. Compacting can only help when there are dead
        // bytes to drop.
        if (text.size() > kMaxArena - std::min(m_text.size(), kMaxArena) && m_textGarbage > 0) {
            // Compaction moves the arena: keep a text that lies in it.
            const char* begin = m_text.data();
            // std::less gives a total order even for pointers into unrelated objects, which the
            // built-in operators do not promise.
            if (std::less_equal<const char*>()(begin, text.data()) &&
                std::less<const char*>()(text.data(), begin + m_text.size())) {
                kept.assign(text);
                text = kept;
            }
            compactTexts();
        }
        if (text.size() > kMaxArena - std::min(m_text.size(), kMaxArena))
            throw std::length_error("MemTable: los textos exceden 4 GiB");
        const size_t at = m_text.append(text.data(), text.size());
        // Counted after a possible compaction, which copies the old text as still live and resets
        // the counter. The old offset is stale by then, but its length still holds.
        m_textGarbage += oldLength;
        put(c, row, textSlot(at, text.size()));
    }
    compactTextsIfWasteful();
}

void MemTable::setCellNull(size_t row, int f) {
    clearCell(at(row, f), row);
    compactTextsIfWasteful();
}

void MemTable::setCellString(size_t row, int f, std::string_view text) {
    Column& c = at(row, f);
    if (c.kind == CellKind::Text)
        storeText(c, row, text);
    else
        storeParsed(c, row, f, text);
}

void MemTable::setCell(size_t row, int f, const CellValue& v) {
    storeConverted(at(row, f), row, f, v);
}

void MemTable::storeParsed(Column& c, size_t row, int f, std::string_view s) {
    const FieldDef& def = m_fields[static_cast<size_t>(f)];
    switch (c.kind) {
        case CellKind::Integer: {
            // Blank text means NULL for numbers and dates. Booleans below accept only a truly
            // empty text as NULL, and text columns keep it as it is.
            if (trimBlanks(s).empty()) return clearCell(c, row);
            int64_t n = 0;
            if (!parseIntegerText(s, n)) badText(s, def);
            // A 32-bit column keeps the low 32 bits, sign extended so that the slot reads back as
            // a 64-bit number: 4294967295 is stored as -1.
            put(c, row, static_cast<uint64_t>(c.int32 ? int64_t{static_cast<int32_t>(n)} : n));
            return;
        }
        case CellKind::Boolean: {
            if (s.empty()) return clearCell(c, row);
            bool b = false;
            if (!textAsBoolean(s, b)) badText(s, def);
            put(c, row, b ? 1 : 0);
            return;
        }
        case CellKind::Float: {
            if (trimBlanks(s).empty()) return clearCell(c, row);
            double d = 0;
            // Dates and times are stored as a number of days. A Time field given a bare time such
            // as "18:30" fails the first parse and is tried again with a fixed date in front.
            if (isDateType(def.type)) {
                DateTime dt;
                if (parseDateTimeText(s, dt))
                    d = dt.toDays();
                else if (def.type == FieldType::Time &&
                         parseDateTimeText("30/12/1899 " + std::string(s), dt))
                    d = dt.toDays();
                else
                    badText(s, def);
            } else if (!parseFloatText(s, d)) {
                badText(s, def);
            }
            // Rounds before the bits are stored, so a currency slot holds the rounded value for
            // all later reads.
            put(c, row, std::bit_cast<uint64_t>(c.currency ? roundCurrency(d) : d));
            return;
        }
        case CellKind::Text:
            storeText(c, row, s);
            return;
    }
}

void MemTable::storeConverted(Column& c, size_t row, int f, const CellValue& v) {
    // Index 0 is the alternative without a value and makes the cell NULL.
    if (v.index() == 0) {
        clearCell(c, row);
        compactTextsIfWasteful();
        return;
    }
    // With empty and string values gone, an integer, a double or a bool remains, so the
    // std::get<bool> calls below cannot fail.
    if (const auto* s = std::get_if<std::string>(&v)) return storeParsed(c, row, f, *s);
    switch (c.kind) {
        case CellKind::Integer: {
            // In the default rounding mode nearbyint sends halves to the even neighbour: 2.5
            // becomes 2 and 3.5 becomes 4.
            int64_t n = 0;
            if (const auto* i = std::get_if<int64_t>(&v))
                n = *i;
            else if (const auto* d = std::get_if<double>(&v))
                n = static_cast<int64_t>(std::nearbyint(*d));
            else
                n = std::get<bool>(v) ? 1 : 0;
            put(c, row, static_cast<uint64_t>(c.int32 ? int64_t{static_cast<int32_t>(n)} : n));
            return;
        }
        case CellKind::Boolean: {
            bool b = false;
            if (const auto* i = std::get_if<int64_t>(&v))
                b = *i != 0;
            else if (const auto* d = std::get_if<double>(&v))
                b = *d != 0;
            else
                b = std::get<bool>(v);
            put(c, row, b ? 1 : 0);
            return;
        }
        case CellKind::Float: {
            double d = 0;
            if (const auto* i = std::get_if<int64_t>(&v))
                d = static_cast<double>(*i);
            else if (const auto* p = std::get_if<double>(&v))
                d = *p;
            else
                d = std::get<bool>(v) ? 1 : 0;
            put(c, row, std::bit_cast<uint64_t>(c.currency ? roundCurrency(d) : d));
            return;
        }
        case CellKind::Text:
            // The texts chosen here can be read back: "True" and "False" are told apart by their
            // first letter in textAsBoolean.
            if (const auto* i = std::get_if<int64_t>(&v))
                storeText(c, row, std::to_string(*i));
            else if (const auto* d = std::get_if<double>(&v))
                storeText(c, row, formatGeneralFloat(*d));
            else
                storeText(c, row, std::get<bool>(v) ? "True" : "False");
            return;
    }
}

CellValue MemTable::cell(size_t row, int f) const {
    const Column& c = at(row, f);
    if (!hasValue(c, row)) return {};
    const uint64_t slot = c.values[row];
    switch (c.kind) {
        case CellKind::Integer:
            // The cast selects the signed integer alternative of CellValue; the boolean case does
            // the same by comparing.
            return static_cast<int64_t>(slot);
        case CellKind::Float:
            return std::bit_cast<double>(slot);
        case CellKind::Boolean:
            return slot != 0;
        case CellKind::Text:
            break;
    }
    return std::string(m_text.data() + textOffset(slot), textLength(slot));
}

std::string MemTable::cellAsString(size_t row, int f) const {
    const Column& c = at(row, f);
    // NULL and an empty text both come out as an empty string, so callers that must tell them
    // apart need cell().
    if (!hasValue(c, row)) return {};
    const uint64_t slot = c.values[row];
    switch (c.kind) {
        case CellKind::Integer:
            return std::to_string(static_cast<int64_t>(slot));
        case CellKind::Float: {
            const double d = std::bit_cast<double>(slot);
            // Date kinds share the Float storage, so the field type decides whether the number is
            // shown as a date, a time or a plain number.
            switch (m_fields[static_cast<size_t>(f)].type) {
                case FieldType::Date:
                    return shortDateText(DateTime::fromDays(d));
                case FieldType::Time:
                    return formatDateTime("hh:nn:ss", DateTime::fromDays(d));
                case FieldType::DateTime:
                    return dateTimeText(DateTime::fromDays(d));
                default:
                    return formatGeneralFloat(d);
            }
        }
        case CellKind::Boolean:
            return slot != 0 ? "True" : "False";
        case CellKind::Text:
            break;
    }
    return std::string(m_text.data() + textOffset(slot), textLength(slot));
}

int64_t MemTable::convertToInteger(const Column& c, size_t row, int f) const {
    // NULL reads as 0 here, and as 0 or false in the two conversions below.
    if (!hasValue(c, row)) return 0;
    const uint64_t slot = c.values[row];
    switch (c.kind) {
        case CellKind::Integer:
            return static_cast<int64_t>(slot);
        case CellKind::Float:
            return static_cast<int64_t>(std::nearbyint(std::bit_cast<double>(slot)));
        case CellKind::Boolean:
            return slot != 0 ? 1 : 0;
        case CellKind::Text:
            break;
    }
    const std::string_view s(m_text.data() + textOffset(slot), textLength(slot));
    int64_t n = 0;
    // Text is held to integer syntax: the text "12.5" throws, while a float cell of 12.5 rounds to
    // 12.
    if (!parseIntegerText(s, n)) badText(s, m_fields[static_cast<size_t>(f)]);
    return n;
}

double MemTable::convertToFloat(const Column& c, size_t row, int f) const {
    if (!hasValue(c, row)) return 0;
    const uint64_t slot = c.values[row];
    switch (c.kind) {
        case CellKind::Integer:
            return static_cast<double>(static_cast<int64_t>(slot));
        case CellKind::Float:
            return std::bit_cast<double>(slot);
        case CellKind::Boolean:
            return slot != 0 ? 1 : 0;
        case CellKind::Text:
            break;
    }
    const std::string_view s(m_text.data() + textOffset(slot), textLength(slot));
    double d = 0;
    if (!parseFloatText(s, d)) badText(s, m_fields[static_cast<size_t>(f)]);
    return d;
}

bool MemTable::convertToBoolean(const Column& c, size_t row) const {
    if (!hasValue(c, row)) return false;
    const uint64_t slot = c.values[row];
    switch (c.kind) {
        case CellKind::Integer:
            return slot != 0;
        case CellKind::Float:
            return std::bit_cast<double>(slot) != 0;
        case CellKind::Boolean:
            return slot != 0;
        case CellKind::Text:
            break;
    }
    bool b = false;
    // The result is ignored on purpose of the default: unrecognised text leaves b false instead of
    // throwing, unlike the numeric conversions.
    textAsBoolean(std::string_view(m_text.data() + textOffset(slot), textLength(slot)), b);
    return b;
}

void MemTable::copyFrom(const MemTable& source, bool withStructure) {
    // Emptying the table first would destroy the source, so a self copy just moves to the first
    // row.
    if (this == &source) {
        first();
        return;
    }
    if (withStructure) {
        // The full copy is made aside, so if it runs out of memory this table is unchanged. The
        // result is open even if the source was closed.
        MemTable copy(source);
        *this = std::move(copy);
        m_active = true;
        m_row = 0;
        return;
    }
    emptyTable();
    if (!m_active) open();
    const size_t rows = source.rowCount();
    reserveRows(rows);
    // The count must be set before any text is stored: a compaction during the loop rewrites only
    // rows below the count and would leave later slots pointing into the old arena.
    m_rowCount = rows;  // rows past the count are NULL already
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const int sf = source.fieldIndex(m_fields[i].name);
        // A field without a namesake in the source stays NULL in all rows.
        if (sf < 0) continue;
        const Column& from = source.m_columns[static_cast<size_t>(sf)];
        Column& to = m_columns[i];
        // Same kind and nothing to narrow: the values carry over.
        const bool same =
            from.kind == to.kind && (!to.int32 || from.int32) && (!to.currency || from.currency);
        for (size_t row = 0; row < rows; ++row) {
            if (!hasValue(from, row)) continue;
            // A 32-bit column copies straight into a 64-bit one, but the reverse goes through
            // storeConverted to be narrowed. Texts cannot share slots, as their offsets belong to
            // the source's arena.
            if (same && to.kind == CellKind::Text)
                storeText(to, row, source.text(row, sf));
            else if (same)
                put(to, row, from.values[row]);
            else
                storeConverted(to, row, static_cast<int>(i), source.cell(row, sf));
        }
    }
    m_row = 0;
}

}  // namespace protocol
