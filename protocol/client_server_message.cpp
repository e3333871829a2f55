/*
 * Keeps a message's parameters as name and text pairs, where the first character of the text is a
 * type letter (B, I, F, S, D or T) and the rest the value. Setters encode into that form and store
 * through SetRaw; getters look the text up with Find and convert it to the type asked for,
 * answering a zero or empty value when they cannot. Larger lists get a hash index over the names,
 * which must follow every change of positions. Streams and datasets are created on first access,
 * and a dataset set as an image is decoded only when Dataset is called.
 */
#include "protocol/client_server_message.h"

#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "protocol/ascii.h"
#include "protocol/dataset_image.h"

namespace protocol {
namespace {

// Pads with zeros on the left, so 7 at width 2 gives "07". A number longer than the width is
// written whole, not cut.
void appendDigits(std::string& out, int v, int width) {
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    for (int i = static_cast<int>(res.ptr - buf); i < width; ++i) out += '0';
    out.append(buf, res.ptr);
}

// The caller must have checked that s holds pos + len characters. On failure, out keeps the digits
// read so far.
bool readDigits(std::string_view s, size_t pos, size_t len, int& out) {
    out = 0;
    for (size_t i = pos; i < pos + len; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// "D" + yyyymmdd, exactly 9 characters; date 0 otherwise.
DateTime decodeDate(std::string_view v) {
    CivilDateTime c;
    DateTime out;
    // Offsets count from the type letter at 0, so callers pass the whole stored value. The size
    // test comes first because readDigits does not check bounds.
    if (v.size() != 9 || !readDigits(v, 1, 4, c.year) || !readDigits(v, 5, 2, c.month) ||
        !readDigits(v, 7, 2, c.day))
        return DateTime();
    c.hour = c.minute = c.second = c.millisecond = 0;
    return DateTime::tryFromCivil(c, out) ? out : DateTime();
}

// "T" + yyyymmddhhnnsszzz, exactly 18 characters; date 0 otherwise.
DateTime decodeDateTime(std::string_view v) {
    CivilDateTime c;
    DateTime out;
    if (v.size() != 18 || !readDigits(v, 1, 4, c.year) || !readDigits(v, 5, 2, c.month) ||
        !readDigits(v, 7, 2, c.day) || !readDigits(v, 9, 2, c.hour) ||
        !readDigits(v, 11, 2, c.minute) || !readDigits(v, 13, 2, c.second) ||
        !readDigits(v, 15, 3, c.millisecond))
        return DateTime();
    return DateTime::tryFromCivil(c, out) ? out : DateTime();
}

int32_t clampInt32(double d) {
    // NaN and infinities give 0. The limits are tested before the cast, because converting a
    // double outside int32_t is undefined.
    if (!std::isfinite(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

int32_t textAsInt32(std::string_view s) {
    int64_t n = 0;
    // Out of range gives 0 here, while clampInt32 stops at the limit: read as an integer,
    // "I3000000000" is 0 but "F3000000000" is 2147483647.
    if (!parseIntegerText(s, n) || n > INT32_MAX || n < INT32_MIN) return 0;
    return static_cast<int32_t>(n);
}

double textAsFloat(std::string_view s) {
    double d = 0;
    return parseFloatText(s, d) ? d : 0;
}

std::string decodeText(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c == '\x01')
            c = '\r';
        else if (c == '\x02')
            c = '\n';
    }
    return out;
}

}  // namespace

void TClientServerMessage::Clear() {
    Code = reply::kNone;
    m_params.clear();
    m_index.clear();
    m_streams.clear();
    m_sources.clear();
    m_datasets.clear();
    m_images.clear();
    m_budgetCharge.reset();
}

// With move, the contents are taken over and source is left without parameters, streams or
// datasets, though it keeps its Code. Without move, streams, images and tables are duplicated,
// stream sources are shared, and the budget charge stays with source.
void TClientServerMessage::Assign(TClientServerMessage& source, bool move) {
    // Must come before Clear, which would otherwise empty the message being assigned to itself.
    if (&source == this) return;
    Clear();
    Code = source.Code;
    m_params = source.m_params;
    // The index can be copied as it stands because it holds positions, not pointers, and the
    // parameters keep their order.
    m_index = source.m_index;
    if (move) {
        m_streams = std::move(source.m_streams);
        m_sources = std::move(source.m_sources);
        m_datasets = std::move(source.m_datasets);
        m_images = std::move(source.m_images);
        m_budgetCharge = std::move(source.m_budgetCharge);
        source.m_streams.clear();
        source.m_sources.clear();
        source.m_datasets.clear();
        source.m_images.clear();
        source.m_params.clear();
        source.m_index.clear();
        return;
    }
    for (const auto& ds : source.m_datasets) {
        auto copy = std::make_unique<MemTable>();
        copy->copyFrom(*ds, true);
        m_datasets.push_back(std::move(copy));
    }
    // Images not decoded yet are copied as bytes, and empty slots stay null so that each image
    // keeps its dataset's index. Their position need not be copied, since Dataset rewinds before
    // loading.
    for (const auto& image : source.m_images)
        m_images.push_back(image ? std::make_unique<ByteStream>(image->bytes()) : nullptr);
    for (const auto& st : source.m_streams) {
        auto copy = std::make_unique<ByteStream>(st->bytes());
        // A stream built from bytes starts at position 0, so the source's position is set by hand.
        copy->seek(st->position());
        m_streams.push_back(std::move(copy));
    }
    m_sources = source.m_sources;
}

// Scans the list while there is no index, otherwise probes the hash table from the name's slot
// onwards. Names match without regard to ASCII case on both routes.
size_t TClientServerMessage::FindPosition(std::string_view name) const {
    if (m_index.empty()) {
        for (size_t i = 0; i < m_params.size(); ++i)
            if (equalsIgnoreCaseAscii(m_params[i].first, name)) return i;
        return kNoParam;
    }
    // Works as a modulo only because RebuildIndex makes the table's size a power of two.
    const size_t mask = m_index.size() - 1;
    for (size_t slot = hashIgnoreCaseAscii(name) & mask;; slot = (slot + 1) & mask) {
        const uint32_t entry = m_index[slot];
        // Entries are position + 1, so 0 can mark a free slot and end the search. The table is
        // never more than half full, so a free slot is always reached.
        if (entry == 0) return kNoParam;
        if (equalsIgnoreCaseAscii(m_params[entry - 1].first, name)) return entry - 1;
    }
}

const std::string* TClientServerMessage::Find(std::string_view name) const {
    const size_t position = FindPosition(name);
    return position == kNoParam ? nullptr : &m_params[position].second;
}

// Needs a non-empty table with a free slot; the while loop would not end without one.
void TClientServerMessage::PlaceInIndex(size_t position) {
    const size_t mask = m_index.size() - 1;
    size_t slot = hashIgnoreCaseAscii(m_params[position].first) & mask;
    while (m_index[slot] != 0) slot = (slot + 1) & mask;
    m_index[slot] = static_cast<uint32_t>(position + 1);
}

// Below kIndexFrom parameters the index is left empty, which sends FindPosition to its plain scan.
void TClientServerMessage::RebuildIndex() {
    m_index.clear();
    if (m_params.size() < kIndexFrom) return;
    // 20 parameters ask for 80 slots and get 128, the next power of two.
    m_index.assign(std::bit_ceil(4 * m_params.size()), 0);
    for (size_t i = 0; i < m_params.size(); ++i) PlaceInIndex(i);
}

// Does not look for an existing parameter of that name; SetRaw has done so before it calls.
void TClientServerMessage::AppendParam(std::string name, std::string value) {
    m_params.emplace_back(std::move(name), std::move(value));
    if (m_params.size() < kIndexFrom) return;
    // Rebuilt, four slots a parameter, whenever half the slots are taken.
    if (2 * m_params.size() > m_index.size()) {
        // This also builds the first index: on reaching kIndexFrom the table is empty, so the test
        // above holds. Later, the 33rd parameter in a table of 64 slots makes 66 > 64 and the
        // table grows to 256.
        RebuildIndex();
    } else {
        PlaceInIndex(m_params.size() - 1);
    }
}

void TClientServerMessage::SetRaw(std::string_view name, std::string value) {
    const size_t position = FindPosition(name);
    if (position != kNoParam) {
        // Only the value changes. The name keeps its first spelling and its position, so the index
        // needs no update.
        m_params[position].second = std::move(value);
        return;
    }
    AppendParam(std::string(name), std::move(value));
}

void TClientServerMessage::RemoveParam(std::string_view name) {
    const size_t position = FindPosition(name);
    if (position == kNoParam) return;
    m_params.erase(m_params.begin() + static_cast<ptrdiff_t>(position));
    // Erasing shifts all later parameters down by one, so their index entries would point at the
    // wrong ones. A freed slot could also cut a probe chain short.
    RebuildIndex();
}

std::string TClientServerMessage::GetTypedValue(std::string_view name) const {
    const std::string* v = Find(name);
    return v ? *v : std::string();
}

// The caller supplies the type letter, which is not checked. Line breaks are replaced because
// ParamText ends each parameter with CR LF, and a raw one inside a value would split it.
void TClientServerMessage::SetTypedValue(std::string_view name, std::string_view typedValue) {
    std::string v(typedValue);
    for (char& c : v) {
        if (c == '\r')
            c = '\x01';
        else if (c == '\n')
            c = '\x02';
    }
    SetRaw(name, std::move(v));
}

void TClientServerMessage::SetAsString(std::string_view name, std::string_view text) {
    std::string v;
    v.reserve(text.size() + 1);
    v += 'S';
    // Each character is replaced by exactly one other, so the encoded text keeps its length.
    for (char c : text) v += c == '\r' ? '\x01' : c == '\n' ? '\x02' : c;
    SetRaw(name, std::move(v));
}

void TClientServerMessage::SetAsInteger(std::string_view name, int32_t value) {
    SetRaw(name, "I" + std::to_string(value));
}

void TClientServerMessage::SetAsFloat(std::string_view name, double value) {
    std::string v = "F";
    if (!std::isfinite(value)) {
        v += '0';
    } else {
        // Fixed notation of the largest double needs 309 digits, a sign, the point and 6 decimals,
        // 317 characters in all, so the buffer always suffices.
        char buf[400];
        auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
        std::string num(buf, res.ptr);
        while (!num.empty() && num.back() == '0') num.pop_back();
        // The zeros are stripped first and the point stops them: 1.5 goes from "1.500000" to
        // "1.5", and 100 from "100.000000" to "100." and then "100".
        if (!num.empty() && num.back() == '.') num.pop_back();
        // A tiny negative such as -0.0000001 rounds to "-0.000000" and is stripped to "-0".
        if (num == "-0" || num.empty()) num = "0";
        v += num;
    }
    SetRaw(name, std::move(v));
}

void TClientServerMessage::SetAsBoolean(std::string_view name, bool value) {
    SetRaw(name, value ? "BT" : "BF");
}

void TClientServerMessage::SetAsDate(std::string_view name, DateTime value) {
    const CivilDateTime c = value.civil();
    std::string v = "D";
    appendDigits(v, c.year, 4);
    appendDigits(v, c.month, 2);
    appendDigits(v, c.day, 2);
    SetRaw(name, std::move(v));
}

// 5 March 2024 07:08:09.010 is stored as "T20240305070809010", the 18 characters that
// decodeDateTime expects.
void TClientServerMessage::SetAsDateTime(std::string_view name, DateTime value) {
    const CivilDateTime c = value.civil();
    std::string v = "T";
    appendDigits(v, c.year, 4);
    appendDigits(v, c.month, 2);
    appendDigits(v, c.day, 2);
    appendDigits(v, c.hour, 2);
    appendDigits(v, c.minute, 2);
    appendDigits(v, c.second, 2);
    appendDigits(v, c.millisecond, 3);
    SetRaw(name, std::move(v));
}

std::string TClientServerMessage::GetAsString(std::string_view name) const {
    const std::string* p = Find(name);
    // Shorter than 2 means absent or a bare type letter; the getters treat both as empty.
    if (!p || p->size() < 2) return {};
    const std::string_view rest = std::string_view(*p).substr(1);
    switch ((*p)[0]) {
        case 'B':
            return *p == "BT" ? "1" : "0";
        case 'I':
            // Passes through the number instead of returning the stored text, so an integer that
            // is malformed or out of range reads as "0".
            return std::to_string(textAsInt32(rest));
        case 'F':
            return formatGeneralFloat(textAsFloat(rest));
        case 'S':
            return decodeText(rest);
        case 'D':
            return shortDateText(decodeDate(*p));
        case 'T':
            return dateTimeText(decodeDateTime(*p));
        default:
            return {};
    }
}

int32_t TClientServerMessage::GetAsInteger(std::string_view name) const {
    const std::string* p = Find(name);
    if (!p || p->size() < 2) return 0;
    const std::string_view rest = std::string_view(*p).substr(1);
    switch ((*p)[0]) {
        case 'B':
            return *p == "BT" ? 1 : 0;
        case 'I':
        case 'S':
            return textAsInt32(rest);
        case 'F':
            // Rounds to the nearest whole number, halves to the even one in the default rounding
            // mode: 2.5 gives 2 and 3.5 gives 4. Dates with a time, below, are truncated instead.
            return clampInt32(std::nearbyint(textAsFloat(rest)));
        case 'D':
            return clampInt32(static_cast<double>(decodeDate(*p).wholeDays()));
        case 'T':
            return clampInt32(std::trunc(decodeDateTime(*p).toDays()));
        default:
            return 0;
    }
}

double TClientServerMessage::GetAsFloat(std::string_view name) const {
    const std::string* p = Find(name);
    if (!p || p->size() < 2) return 0;
    const std::string_view rest = std::string_view(*p).substr(1);
    switch ((*p)[0]) {
        case 'B':
            return *p == "BT" ? 1 : 0;
        case 'I':
            return textAsInt32(rest);
        case 'F':
        case 'S':
            return textAsFloat(rest);
        case 'D':
            return decodeDate(*p).toDays();
        case 'T':
            return decodeDateTime(*p).toDays();
        default:
            return 0;
    }
}

// Numbers are taken as day counts, fractions included, and text is parsed after decoding. Booleans
// and whatever cannot be read give date 0.
DateTime TClientServerMessage::GetAsDateTime(std::string_view name) const {
    const std::string* p = Find(name);
    if (!p || p->size() < 2) return DateTime();
    const std::string_view rest = std::string_view(*p).substr(1);
    switch ((*p)[0]) {
        case 'I':
            return DateTime::fromDays(textAsInt32(rest));
        case 'F':
            return DateTime::fromDays(textAsFloat(rest));
        case 'S': {
            DateTime dt;
            return parseDateTimeText(decodeText(rest), dt) ? dt : DateTime();
        }
        case 'D':
            return decodeDate(*p);
        case 'T':
            return decodeDateTime(*p);
        default:
            return DateTime();
    }
}

DateTime TClientServerMessage::GetAsDate(std::string_view name) const {
    const std::string* p = Find(name);
    if (!p || p->size() < 2) return DateTime();
    if ((*p)[0] == 'F') {
        // Truncated toward zero, as a day count is.
        return DateTime::fromDays(std::trunc(textAsFloat(std::string_view(*p).substr(1))));
    }
    return GetAsDateTime(name).date();
}

bool TClientServerMessage::GetAsBoolean(std::string_view name) const {
    const std::string* p = Find(name);
    if (!p || p->size() < 2) return false;
    const std::string_view rest = std::string_view(*p).substr(1);
    switch ((*p)[0]) {
        case 'B':
            return *p == "BT";
        case 'I':
            // Only exactly 1 is true, so "I2" is false.
            return textAsInt32(rest) == 1;
        case 'F':
            return textAsFloat(rest) == 1.0;
        case 'S': {
            const std::string t = decodeText(rest);
            // The comparison is exact, so "true" and "yes" are false.
            return t == "True" || t == "T" || t == "Y" || t == "1";
        }
        default:
            return false;
    }
}

void TClientServerMessage::SetDefaultDescription(std::string_view text) {
    // A description already set wins; only a missing or empty one is filled.
    if (!GetMessageDesc().empty()) return;
    SetAsString(field::kMessageDesc, text.substr(0, kMaxDescriptionLength));
}

ByteStream& TClientServerMessage::Stream(int index) {
    if (index < 0) throw std::out_of_range("Stream index");
    // Creates every stream up to index. The streams are held by pointer, so references handed out
    // earlier survive the growth of the vector.
    while (static_cast<int>(m_streams.size()) <= index)
        m_streams.push_back(std::make_unique<ByteStream>());
    return *m_streams[static_cast<size_t>(index)];
}

void TClientServerMessage::SetStreamSource(int index, std::shared_ptr<const StreamSource> source) {
    // Comes first because Stream rejects a negative index and creates the stream, and so that no
    // old bytes remain beside the source.
    Stream(index).clear();
    if (m_sources.size() <= static_cast<size_t>(index)) m_sources.resize(size_t(index) + 1);
    m_sources[static_cast<size_t>(index)] = std::move(source);
}

// The pointer is borrowed: replacing the source or clearing the message can end its life. Null
// means that the index has no source.
const StreamSource* TClientServerMessage::StreamSourceOf(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_sources.size()) return nullptr;
    return m_sources[static_cast<size_t>(index)].get();
}

bool TClientServerMessage::HasStreamSources() const {
    // Resizing in SetStreamSource leaves null gaps for streams without a source, so a non-empty
    // vector proves nothing.
    for (const auto& source : m_sources)
        if (source) return true;
    return false;
}

// Creates the tables up to index and decodes a waiting image into the one asked for. The image is
// moved out of its slot, so later calls return the table as it is and keep any changes made to it.
MemTable& TClientServerMessage::Dataset(int index) {
    if (index < 0) throw std::out_of_range("Dataset index");
    while (static_cast<int>(m_datasets.size()) <= index)
        m_datasets.push_back(std::make_unique<MemTable>());
    MemTable& table = *m_datasets[static_cast<size_t>(index)];
    if (static_cast<size_t>(index) < m_images.size() && m_images[static_cast<size_t>(index)]) {
        // Our own image: no budget but the memory it already takes.
        const std::unique_ptr<ByteStream> image = std::move(m_images[static_cast<size_t>(index)]);
        image->seek(0);
        MemoryBudget unbounded(std::numeric_limits<size_t>::max());
        TDtsStreamConverter().LoadFromStream(*image, table, unbounded);
    }
    return table;
}

void TClientServerMessage::SetDatasetImage(int index, ByteStream image) {
    // Dataset rejects a negative index, creates the table and uses up any earlier image. Clearing
    // the fields then leaves no old structure beside the new image.
    Dataset(index).clearFieldDefs();
    if (static_cast<int>(m_images.size()) <= index) m_images.resize(static_cast<size_t>(index) + 1);
    m_images[static_cast<size_t>(index)] = std::make_unique<ByteStream>(std::move(image));
}

void TClientServerMessage::CopyDataset(int index, const MemTable& source, bool withStructure) {
    // Going through Dataset decodes a waiting image before the copy; left in its slot, it would
    // overwrite the copied rows on the next access.
    Dataset(index).copyFrom(source, withStructure);
}

std::string TClientServerMessage::ParamText() const {
    size_t n = 0;
    // The 3 extra characters are the equals sign and the CR LF.
    for (const auto& [k, v] : m_params) n += k.size() + v.size() + 3;
    std::string text;
    text.reserve(n);
    for (const auto& [k, v] : m_params) {
        text += k;
        text += '=';
        text += v;
        text += "\r\n";
    }
    return text;
}

}  // namespace protocol
