/*
 * Decodes a whole file held in memory into records, in file order. The text formats share one
 * path: linesOf numbers the lines, tabFields cuts each into fields, and the clock, card and date
 * must all parse before a record is added. readTabFile runs that path for four readers, while
 * readUt610File repeats it with its own header rule; the binary format is read at fixed offsets
 * instead. A rejected text line goes through setAside, which either notes it and lets the reader
 * go on or marks the file failed. Lines and fields are views, so the text they were cut from must
 * outlive them.
 */
#include "server/terminals/punch_files.h"

#include <charconv>
#include <optional>

#include "protocol/checked_number.h"
#include "protocol/latin1.h"

namespace server::terminals {

namespace {

// The lines of a text, at CR, LF or CR LF; blank ones dropped, the last one
// kept without a line feed. Each with its 1-based number.
std::vector<std::pair<int, std::string_view>> linesOf(std::string_view text) {
    std::vector<std::pair<int, std::string_view>> out;
    int number = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        ++number;
        std::string_view line = text.substr(start, end - start);
        bool blank = true;
        // The cast matters where char is signed: bytes from 0x80 up would be negative and pass for
        // blanks. A line of only tabs counts as blank.
        for (char c : line) blank = blank && static_cast<unsigned char>(c) <= ' ';
        if (!blank) out.emplace_back(number, line);
        if (end >= text.size()) break;
        // CR LF is stepped over as one line end; taken as two, it would add an empty line each
        // time and throw the numbers off.
        start =
            end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return out;
}

// Empty fields are kept so that positions hold: "1", TAB, TAB, "7" gives three fields, the middle
// one empty. The result has at least one field, even for an empty line.
std::vector<std::string_view> tabFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// from_chars stops at the first character it cannot use, so the end must also be reached: "12a" is
// refused. In that case `out` has already been written, so callers must not use it after false.
bool toInt(std::string_view text, int64_t& out) {
    text = trim(text);
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// A clock or card number: a whole number its 32-bit column holds (the
// readers that use part of the clock take that part of a number that fits).
bool toNumber(std::string_view text, int64_t& out) {
    const std::optional<int32_t> value = protocol::int32FromText(trim(text));
    if (!value) return false;
    out = *value;
    return true;
}

// Digits at 1-based positions [from, from + count).
bool digitsAt(std::string_view text, size_t from, size_t count, int& out) {
    // A zero position is refused first because from - 1 would wrap around. toInt trims, so a
    // space-padded " 5" reads as 5.
    if (from == 0 || text.size() < from - 1 + count) return false;
    int64_t value = 0;
    if (!toInt(text.substr(from - 1, count), value)) return false;
    out = static_cast<int>(value);
    return true;
}

// The text date parsers all end here, so a date whose parts read as numbers can still be refused
// by tryFromCivil.
bool makeTime(int y, int mo, int d, int h, int mi, int s, protocol::DateTime& out) {
    return protocol::DateTime::tryFromCivil({y, mo, d, h, mi, s, 0}, out);
}

// "y<sep>m<sep>d h:n:s" with numbers of any width.
bool parseYmdHns(std::string_view text, char separator, protocol::DateTime& out) {
    text = trim(text);
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return false;
    int parts[6];
    // Cut at the first blank, with further blanks trimmed from the time: "2024/3/5 8:05:09" fills
    // parts with 2024, 3, 5, 8, 5, 9.
    std::string_view groups[2] = {text.substr(0, blank), trim(text.substr(blank + 1))};
    const char separators[2] = {separator, ':'};
    for (int g = 0; g < 2; ++g) {
        std::string_view rest = groups[g];
        for (int i = 0; i < 3; ++i) {
            const size_t at = rest.find(separators[g]);
            int64_t v = 0;
            if (!toInt(rest.substr(0, at), v)) return false;
            parts[g * 3 + i] = static_cast<int>(v);
            // The first two numbers of a group need a separator after them. The third may run to
            // the end of the group, where find gives npos and substr takes all that is left.
            if (i < 2 && at == std::string_view::npos) return false;
            rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
        }
    }
    return makeTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], out);
}

// Records read before the failure stay in the result, so a caller must test failedLine and not
// whether records is empty.
PunchFile failed(PunchFile file, int line, std::string_view text) {
    file.failedLine = line;
    file.failedText = std::string(text);
    return file;
}

// Sets a line aside (a tolerant reader) or fails the file at it.
bool setAside(PunchFile& file, bool tolerant, int line, std::string_view text,
              const std::vector<std::string_view>& fields) {
    // False tells the caller to stop and return the file; true tells it to go on with the next
    // line.
    if (!tolerant) {
        file.failedLine = line;
        file.failedText = std::string(text);
        return false;
    }
    // The current record count fixes the line's place: one found between the second and third
    // records gets 2.
    file.skipped.push_back(
        {file.records.size(), line, fields.size() > 1 ? std::string(fields[1]) : std::string()});
    return true;
}

// Header, then TAB lines: clock in field 1, card in field 2, date by `date`.
template <class Date>
PunchFile readTabFile(std::string_view text, size_t dateField, int64_t clockMask, int kindField,
                      bool tolerant, Date date) {
    PunchFile file;
    const auto lines = linesOf(text);
    // Index 0 is the first line that is not blank, passed over as the header whatever it holds. A
    // file with only that line gives no records and no failure.
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto& [number, line] = lines[i];
        const auto fields = tabFields(line);
        PunchFileRecord r;
        int64_t clock = 0, card = 0, kind = 0;
        // The size test comes first and also guards fields 1 and 2, since the date field is 5 or 6
        // for the readers that call this.
        if (fields.size() <= dateField || !toNumber(fields[1], clock) ||
            !toNumber(fields[2], card) || !date(fields[dateField], r.accessDateTime)) {
            if (!setAside(file, tolerant, number, line, fields)) return file;
            continue;
        }
        // The kind is optional: a negative kindField means the format has none, and an unreadable
        // value leaves 0 without rejecting the line. The column is one higher than the stored
        // kind, so 2 becomes 1.
        if (kindField >= 0 && static_cast<size_t>(kindField) < fields.size() &&
            toInt(fields[kindField], kind)) {
            r.kind = static_cast<int>(kind - 1);
        }
        // A mask of 0 keeps the whole number. With 0xFF, clock 258 becomes 2.
        r.clockNumber = static_cast<int32_t>(clockMask ? (clock & clockMask) : clock);
        r.cardNumber = static_cast<int32_t>(card);
        file.records.push_back(r);
    }
    return file;
}

// Fixed positions, as in "05/03/2024 08:15:30"; the separators are not looked at. The && chain
// stops at the first bad part, so makeTime never sees an unset number.
bool ddmmyyyy(std::string_view f, protocol::DateTime& out) {
    int d, mo, y, h, mi, s;
    return digitsAt(f, 1, 2, d) && digitsAt(f, 4, 2, mo) && digitsAt(f, 7, 4, y) &&
           digitsAt(f, 12, 2, h) && digitsAt(f, 15, 2, mi) && digitsAt(f, 18, 2, s) &&
           makeTime(y, mo, d, h, mi, s, out);
}

// The caller must have checked that the bytes reach at + count. Without the unsigned cast, a byte
// from 0x80 up could sign-extend over the higher bits. Bytes 00 01 02 give 258.
uint32_t bigEndian(std::string_view bytes, size_t at, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

PunchFile readAnviz300File(std::string_view bytes, int32_t clockNumber) {
    PunchFile file;
    if (bytes.size() < 3) return failed(std::move(file), 1, "");
    const uint32_t count = bigEndian(bytes, 0, 3);
    const protocol::DateTime epoch = protocol::DateTime::fromDate(2000, 1, 2);
    for (uint32_t i = 0; i < count; ++i) {
        // A count of 2 needs 3 + 28 = 31 bytes; a file of 20 holds record 1, which ends at 17, and
        // fails at record 2. Bytes beyond the counted records are not read.
        const size_t at = 3 + size_t{14} * i;
        if (bytes.size() < at + 14) return failed(std::move(file), static_cast<int>(i + 1), "");
        PunchFileRecord r;
        r.clockNumber = clockNumber;
        r.cardNumber = static_cast<int32_t>(bigEndian(bytes, at + 2, 3));  // 24 bits
        // Widened to 64 bits before multiplying: in 32 bits the milliseconds would overflow after
        // 4,294,967 seconds, about 49 days.
        r.accessDateTime = protocol::DateTime::fromMilliseconds(
            epoch.milliseconds() + int64_t{bigEndian(bytes, at + 5, 4)} * 1000);
        const unsigned state = static_cast<unsigned char>(bytes[at + 9]);
        r.kind = state == 2 ? 1 : state == 3 ? 2 : 0;
        file.records.push_back(r);
    }
    return file;
}

PunchFile readNdk20File(std::string_view bytes) {
    std::string text(bytes);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
    // Trailing blanks are cut first because a line end after the two marker bytes would hide them.
    // The marker is itself a scrambled CR LF: DA XOR D7 is 0D and DD XOR D7 is 0A.
    const bool scrambled = text.size() >= 2 &&
                           static_cast<unsigned char>(text[text.size() - 2]) == 0xDA &&
                           static_cast<unsigned char>(text.back()) == 0xDD;
    if (scrambled) {
        for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) ^ 0xD7);
    }
    auto date = [scrambled](std::string_view f, protocol::DateTime& out) {
        int y, mo, d, h, mi, s = 0;
        if (scrambled) {
            return digitsAt(f, 1, 4, y) && digitsAt(f, 6, 2, mo) && digitsAt(f, 9, 2, d) &&
                   digitsAt(f, 13, 2, h) && digitsAt(f, 16, 2, mi) && digitsAt(f, 19, 2, s) &&
                   makeTime(y, mo, d, h, mi, s, out);
        }
        // The position of the slashes tells the two plain layouts apart. The year-first one has
        // its hour at position 13, after two characters of gap, and carries no seconds, so 0 is
        // used.
        if (f.size() >= 6 && f[2] == '/' && f[5] == '/') return ddmmyyyy(f, out);
        if (f.size() >= 8 && f[4] == '/' && f[7] == '/') {
            return digitsAt(f, 1, 4, y) && digitsAt(f, 6, 2, mo) && digitsAt(f, 9, 2, d) &&
                   digitsAt(f, 13, 2, h) && digitsAt(f, 16, 2, mi) &&
                   makeTime(y, mo, d, h, mi, 0, out);
        }
        return false;
    };
    // A scrambled file passes -1 as the kind field, so its records keep kind 0.
    return readTabFile(text, 6, 0xFF, scrambled ? -1 : 4, false, date);
}

PunchFile readNdk18File(std::string_view bytes) {
    return readTabFile(bytes, 5, 0xFFFF, 4, true, ddmmyyyy);
}

PunchFile readUt52File(std::string_view bytes) {
    return readTabFile(bytes, 6, 0, -1, true, [](std::string_view f, protocol::DateTime& out) {
        return parseYmdHns(f, '/', out);
    });
}

PunchFile readUt1800File(std::string_view bytes) {
    return readTabFile(bytes, 5, 0, -1, true, [](std::string_view f, protocol::DateTime& out) {
        return parseYmdHns(f, '/', out);
    });
}

PunchFile readUt610File(std::string_view bytes) {
    // A UTF-16 file's byte-order mark and the zero bytes of its characters
    // go; the header's "No" stays whole, so the header is recognised.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        bytes.remove_prefix(2);
    }
    std::string cleaned;
    // Dropping the zero bytes turns little-endian UTF-16 text in the ASCII range into plain
    // characters: 4E 00 6F 00 becomes "No". With CR gone too, only LF ends a line here.
    for (char b : bytes) {
        if (b == '\0' || b == '\r') continue;
        cleaned.push_back(b);
    }
    PunchFile file;
    for (const auto& [number, line] : linesOf(cleaned)) {
        // The fields are views into this converted copy, so it must live until the end of the
        // pass; setAside copies the clock field it keeps.
        const std::string text = protocol::utf8ToLatin1(line);
        const auto fields = tabFields(text);
        // Recognised by content on any line, unlike readTabFile, so a file without a header loses
        // no first record.
        if (!fields.empty() && trim(fields[0]) == "No") continue;
        PunchFileRecord r;
        int64_t clock = 0, card = 0;
        if (fields.size() <= 9 || !toNumber(fields[1], clock) || !toNumber(fields[2], card) ||
            !parseYmdHns(fields[9], '-', r.accessDateTime)) {
            // The result can be ignored because a tolerant call returns true.
            setAside(file, true, number, text, fields);
            continue;
        }
        r.clockNumber = static_cast<int32_t>(clock);
        r.cardNumber = static_cast<int32_t>(card);
        file.records.push_back(r);
    }
    return file;
}

}  // namespace server::terminals
