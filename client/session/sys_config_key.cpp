/*
 * Stores each setting as text whose first character is a type letter, for example "BT", "I42",
 * "F1.5" or "SName", and converts between that form and typed values. Reads look at the letter and
 * convert across types where they can, falling back to false, 0, empty text or a default date.
 * Writes build the typed text and pass it to SetStored, which changes only the current values.
 * AppendChanges then compares those with the snapshot to produce the lines that a post sends.
 */
#include "client/session/sys_config_key.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace client {
namespace {

// The whole text must be a number: a leading "+", a space or an overflow fails. On "12x" the
// result is false although out already holds 12, so callers must go by the result.
bool readInt(std::string_view text, int64_t& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

// Uses "." as the decimal point whatever the locale, which matches the text FloatText writes.
bool readDouble(std::string_view text, double& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

// The caller must have checked that from + count lies within the text. Each character is tested
// first because readInt alone would accept a minus sign. Anything but digits gives -1.
int digits(const std::string& s, size_t from, size_t count) {
    int64_t v = -1;
    for (size_t i = from; i < from + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
    }
    readInt(std::string_view(s).substr(from, count), v);
    return static_cast<int>(v);
}

}  // namespace

// Names match exactly, including case. The pointer leads into the list and is valid only until the
// list changes.
const std::string* TSysConfigKey::find(const Values& values, const std::string& name) {
    for (const auto& [n, v] : values) {
        if (n == name) return &v;
    }
    return nullptr;
}

std::string TSysConfigKey::Stored(const std::string& name) const {
    const std::string* v = find(m_values, name);
    return v ? *v : std::string();
}

void TSysConfigKey::SetStored(const std::string& name, const std::string& typedText) {
    // Empty typed text means no value. An empty string setting is different: it is stored as "S"
    // and stays present.
    if (typedText.empty()) return Remove(name);
    for (auto& [n, v] : m_values) {
        if (n == name) {
            // Replaced in place, so the value keeps its position and with it the order of the
            // change lines.
            v = typedText;
            return;
        }
    }
    m_values.emplace_back(name, typedText);
}

void TSysConfigKey::Remove(const std::string& name) {
    std::erase_if(m_values, [&](const auto& p) { return p.first == name; });
}

// Text is compared exactly: "STrue" and "SY" are true, "Strue" is not. Numbers count as true only
// when equal to 1, so "I2" is false.
bool TSysConfigKey::IsTrue(const std::string& s) {
    if (s.size() < 2) return false;
    const std::string rest = s.substr(1);
    switch (s[0]) {
        case 'B':
            return rest == "T";
        case 'I':
            return ParseInteger(s) == 1;
        case 'F':
            return ParseFloat(s) == 1.0;
        case 'S':
            return rest == "True" || rest == "T" || rest == "Y" || rest == "1";
        default:
            return false;
    }
}

// Skips the first character without looking at it, which lets ReadInteger use it for strings too:
// "S42" gives 42, "S42x" gives 0.
int64_t TSysConfigKey::ParseInteger(const std::string& s) {
    int64_t v = 0;
    if (s.size() < 2 || !readInt(std::string_view(s).substr(1), v)) return 0;
    return v;
}

double TSysConfigKey::ParseFloat(const std::string& s) {
    double v = 0;
    if (s.size() < 2 || !readDouble(std::string_view(s).substr(1), v)) return 0;
    return v;
}

protocol::DateTime TSysConfigKey::ParseDate(const std::string& s) {
    protocol::DateTime out;
    // The type letter and yyyymmdd make 9 characters: in "D20240131" the year starts at 1, the
    // month at 5 and the day at 7. The length test also keeps digits() within the text.
    if (s.size() != 9) return out;
    protocol::CivilDateTime c{};
    c.year = digits(s, 1, 4);
    c.month = digits(s, 5, 2);
    c.day = digits(s, 7, 2);
    // Returns a fresh value, so nothing a failed conversion may have left in out gets through.
    if (!protocol::DateTime::tryFromCivil(c, out)) return protocol::DateTime();
    return out;
}

protocol::DateTime TSysConfigKey::ParseTimestamp(const std::string& s) {
    protocol::DateTime out;
    // The type letter and 17 digits, milliseconds last: "T20240131142530125" is 14:25:30.125 on 31
    // January 2024.
    if (s.size() != 18) return out;
    protocol::CivilDateTime c{};
    c.year = digits(s, 1, 4);
    c.month = digits(s, 5, 2);
    c.day = digits(s, 7, 2);
    c.hour = digits(s, 9, 2);
    c.minute = digits(s, 11, 2);
    c.second = digits(s, 13, 2);
    c.millisecond = digits(s, 15, 3);
    if (!protocol::DateTime::tryFromCivil(c, out)) return protocol::DateTime();
    return out;
}

bool TSysConfigKey::ReadBool(const std::string& name) const {
    return IsTrue(Stored(name));
}

int64_t TSysConfigKey::ReadInteger(const std::string& name) const {
    const std::string s = Stored(name);
    if (s.size() < 2) return 0;
    switch (s[0]) {
        case 'B':
            return IsTrue(s) ? 1 : 0;
        case 'I':
            return ParseInteger(s);
        case 'F':
            // Rounds by the current rounding mode; under the default one halves go to the even
            // number, so "F2.5" gives 2 and "F3.5" gives 4.
            return static_cast<int64_t>(std::nearbyint(ParseFloat(s)));
        case 'D':
            return ParseDate(s).wholeDays();
        case 'T':
            // Only the day count is kept; the time of day is dropped.
            return ParseTimestamp(s).wholeDays();
        case 'S':
            return ParseInteger(s);
        default:
            return 0;
    }
}

std::string TSysConfigKey::ReadText(const std::string& name) const {
    const std::string s = Stored(name);
    // Also covers a bare type letter, so a stored "S" reads as empty text.
    if (s.size() < 2) return {};
    switch (s[0]) {
        case 'B':
            return IsTrue(s) ? "1" : "0";
        case 'I':
            // Goes through the number, so "I007" reads as "7" and an unreadable integer as "0".
            // Floats and strings are returned as stored.
            return std::to_string(ParseInteger(s));
        case 'F':
            return s.substr(1);
        case 'S':
            return s.substr(1);
        case 'D':
            return protocol::shortDateText(ParseDate(s));
        case 'T':
            return protocol::dateTimeText(ParseTimestamp(s));
        default:
            return {};
    }
}

std::string TSysConfigKey::FloatText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.6f", value);  // "C" locale: "." as point
    std::string text = buffer;
    // Zeros may go only when there is a decimal point, or "100" would shrink to "1". "1.500000"
    // becomes "1.5", and "2.000000" becomes "2." and then "2".
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    // A tiny negative such as -0.0000001 prints as "-0.000000" and is cut to "-0"; it is stored
    // the same as zero.
    if (text == "-0") text = "0";
    return "F" + text;
}

void TSysConfigKey::WriteBool(const std::string& name, bool value) {
    SetStored(name, value ? "BT" : "BF");
}
void TSysConfigKey::WriteInteger(const std::string& name, int64_t value) {
    SetStored(name, "I" + std::to_string(value));
}
void TSysConfigKey::WriteFloat(const std::string& name, double value) {
    SetStored(name, FloatText(value));
}
void TSysConfigKey::WriteString(const std::string& name, const std::string& value) {
    SetStored(name, "S" + value);
}
void TSysConfigKey::WriteDate(const std::string& name, protocol::DateTime value) {
    // Has to produce the eight digits that ParseDate expects after the letter, just as
    // WriteDateTime has to match ParseTimestamp's 17.
    SetStored(name, "D" + protocol::formatDateTime("yyyymmdd", value));
}
void TSysConfigKey::WriteDateTime(const std::string& name, protocol::DateTime value) {
    SetStored(name, "T" + protocol::formatDateTime("yyyymmddhhnnsszzz", value));
}

// Deletions come first, then additions and modifications in the order of the values. For path
// "/GRID", a snapshot of W=I10 and H=I5 and current values W=I12 and N=BT give "DEL:/GRID/H=",
// "MOD:/GRID/W=I12" and "ADD:/GRID/N=BT". Typed texts are compared, so going from "I1" to "BT" is
// a change, while writing the old value back yields no line.
void TSysConfigKey::AppendChanges(std::vector<std::string>& lines) const {
    for (const auto& [name, value] : m_snapshot) {
        if (!find(m_values, name)) lines.push_back("DEL:" + Path + "/" + name + "=");
    }
    for (const auto& [name, value] : m_values) {
        const std::string* before = find(m_snapshot, name);
        if (before && *before == value) continue;
        lines.push_back((before ? "MOD:" : "ADD:") + Path + "/" + name + "=" +
                        EncodeLineBreaks(value));
    }
}

// Looks at the letter alone; whether the rest can be parsed is not checked.
std::string ValueTypeName(const std::string& stored) {
    if (stored.empty()) return "Unknown";
    switch (stored[0]) {
        case 'B':
            return "Boolean";
        case 'D':
            return "Date";
        case 'F':
            return "Float";
        case 'I':
            return "Integer";
        case 'S':
            return "String";
        case 'T':
            return "DateTime";
        default:
            return "Unknown";
    }
}

// Post separates changes with "\r\n", so a value's own breaks are replaced one for one by \x01 and
// \x02. DecodeLineBreaks reverses this on load, and the two mappings have to stay in step.
std::string EncodeLineBreaks(std::string text) {
    for (char& c : text) {
        if (c == '\r') c = '\x01';
        if (c == '\n') c = '\x02';
    }
    return text;
}

std::string DecodeLineBreaks(std::string text) {
    for (char& c : text) {
        if (c == '\x01') c = '\r';
        if (c == '\x02') c = '\n';
    }
    return text;
}

}  // namespace client
