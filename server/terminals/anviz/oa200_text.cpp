/*
 * Builds OA200 request lines and takes the answers apart. An answer line is consumed group by
 * group: cutOa200Group removes one parenthesised group from the caller's string, has
 * splitOa200Fields divide it and files the pieces into a TDeviceAnswer. Number and time texts go
 * through oa200Number, which takes a field whole or not at all, so a damaged time part falls back
 * to its default rather than to half a value.
 */
#include "server/terminals/anviz/oa200_text.h"

#include <charconv>
#include <cstdio>

namespace server::terminals::anviz {

namespace {

// Anything up to and including the space counts as blank, so CR, LF and NUL go too. The cast keeps
// Latin-1 letters, negative where char is signed, from being cut off as blanks.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// The parts of `text` between the separators; missing ones stay as given.
template <size_t N>
void readParts(std::string_view text, char separator, std::array<int, N>& parts) {
    for (size_t i = 0; i < N && !text.empty(); ++i) {
        const size_t at = text.find(separator);
        const std::string_view part = trimmed(text.substr(0, at));
        // The upper bound keeps the cast to int in range. With defaults 2000, 1, 1 the text
        // "2024-x-6" gives 2024, 1, 6: the bad middle part keeps its default and the later part is
        // still read.
        if (const auto n = oa200Number(part); n && *n >= 0 && *n <= 99999) {
            parts[i] = static_cast<int>(*n);
        }
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
}

std::string twoDigits(int value) {
    // The width in the format is a minimum, so a larger value prints in full; 16 bytes hold any
    // 32-bit int with sign and terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

}  // namespace

std::string oa200Request(int32_t clockNumber, std::string_view command,
                         std::string_view arguments) {
    std::string line = "(" + std::to_string(clockNumber == 0 ? 1 : clockNumber) + ",";
    line += command;
    if (!arguments.empty()) {
        line += ",";
        line += arguments;
    }
    line += ")";
    line += kOa200LineEnd;
    return line;
}

std::vector<std::string> splitOa200Fields(std::string_view group) {
    std::vector<std::string> fields;
    // The test skips the first character but the cut takes the first comma, wherever it is. So
    // ",a,b" gives an empty field, "a" and "b", while a rest of "," alone is kept as the last
    // field.
    while (group.find(',', 1) != std::string_view::npos) {
        const size_t comma = group.find(',');
        fields.emplace_back(trimmed(group.substr(0, comma)));
        group.remove_prefix(comma + 1);
    }
    fields.emplace_back(trimmed(group));
    return fields;
}

bool cutOa200Group(std::string& line, TDeviceAnswer& answer) {
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() != '(') return false;
    const size_t close = text.find(')', 1);
    if (close == std::string_view::npos) return false;
    const std::vector<std::string> fields = splitOa200Fields(text.substr(1, close - 1));
    answer = {};
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i == 1) {
            answer.command = fields[i];
        } else {
            // Field 1 went to command, so later fields move down by one: "(5,x,a,b)" gives
            // elements 0, 1 and 2 as "5", "a" and "b". The ninth field lands in element 7.
            const size_t element = i == 0 ? 0 : i - 1;
            if (element < TDeviceAnswer::kSize - 1) answer.elements[element] = fields[i];
        }
    }
    // The rest is copied into a new string before line is replaced, because text still points into
    // line's buffer.
    line = std::string(trimmed(text.substr(close + 1)));
    return true;
}

std::optional<int64_t> oa200Number(std::string_view field) {
    // from_chars accepts a minus sign but no plus, so the plus is dropped by hand.
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    int64_t value = 0;
    const char* end = field.data() + field.size();
    const auto [at, error] = std::from_chars(field.data(), end, value);
    // "12a" stops short of the end and a value beyond 64 bits sets the error; both give none.
    if (field.empty() || error != std::errc() || at != end) return std::nullopt;
    return value;
}

protocol::CivilDateTime parseOa200DateTime(std::string_view text) {
    text = trimmed(text);
    const size_t space = text.find(' ');
    // "2024-5-6 7:8" gives 2024, 5, 6 and 7, 8, 0. Without a space the whole text is read as the
    // date.
    std::array<int, 3> date{2000, 1, 1};
    std::array<int, 3> time{0, 0, 0};
    readParts(text.substr(0, space), '-', date);
    if (space != std::string_view::npos) readParts(trimmed(text.substr(space + 1)), ':', time);
    return {date[0], date[1], date[2], time[0], time[1], time[2], 0};
}

std::string oa200DateArguments(const protocol::CivilDateTime& value) {
    char year[16];
    std::snprintf(year, sizeof year, "%04d", value.year);
    return std::string(year) + "," + twoDigits(value.month) + "," + twoDigits(value.day);
}

std::string oa200TimeArguments(const protocol::CivilDateTime& value) {
    return twoDigits(value.hour) + "," + twoDigits(value.minute) + "," + twoDigits(value.second);
}

}  // namespace server::terminals::anviz
