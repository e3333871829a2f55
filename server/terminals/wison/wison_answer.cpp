/*
 * Turns the text bodies of the bridge's answers into clock readings, counts, punches and a yes or
 * no. Each decoder first cuts the body with bridgeLines and then picks lines by index, so blank
 * lines must keep their place. Small helpers answer "nothing" for text that does not fit, and the
 * decoders decide whether that means an exception, a zero or false.
 */
#include "server/terminals/wison/wison_answer.h"

#include <charconv>
#include <optional>

namespace server::terminals::wison {

namespace {

constexpr size_t kValueLine = 3;
constexpr size_t kListFrame = 5;  // three lines before the records, two after
constexpr size_t kCardField = 3;
constexpr size_t kTimeField = 7;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The digits at 1-based positions first..first+count-1, or nothing.
std::optional<int> digitsAt(std::string_view text, size_t first, size_t count) {
    // Position 0 is refused because first - 1 would wrap around. Two digits at position 18 need 17
    // + 2 = 19 characters.
    if (first == 0 || text.size() < first - 1 + count) return std::nullopt;
    int value = 0;
    for (char c : text.substr(first - 1, count)) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "dd/mm/yyyy hh:nn:ss" at the start of `text`; nothing when a position
// does not hold digits.
std::optional<protocol::CivilDateTime> timeAt(std::string_view text) {
    // Only the digits are checked; the separators between them and whatever follows the seconds
    // are not looked at.
    const auto day = digitsAt(text, 1, 2), month = digitsAt(text, 4, 2),
               year = digitsAt(text, 7, 4), hour = digitsAt(text, 12, 2),
               minute = digitsAt(text, 15, 2), second = digitsAt(text, 18, 2);
    if (!day || !month || !year || !hour || !minute || !second) return std::nullopt;
    return protocol::CivilDateTime{*year, *month, *day, *hour, *minute, *second, 0};
}

std::optional<int64_t> wholeNumber(std::string_view text) {
    text = trimmed(text);
    int64_t value = 0;
    // The whole trimmed text must be the number: "12a" stops early and is refused, as is a value
    // too large for 64 bits.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Field n (from 1) of a record line; empty when the line has fewer.
std::string_view field(std::string_view line, size_t n) {
    // In "a;b;c" field 3 is "c", which runs to the end of the line, and field 4 is empty.
    for (size_t i = 1; i < n; ++i) {
        const size_t separator = line.find(';');
        if (separator == std::string_view::npos) return {};
        line.remove_prefix(separator + 1);
    }
    return line.substr(0, line.find(';'));
}

std::string valueLine(std::string_view body, const char* verb) {
    std::vector<std::string> lines = bridgeLines(body);
    if (lines.size() <= kValueLine) {
        throw EBridgeAnswer(std::string("respuesta de ") + verb + " sin linea de valor");
    }
    return std::move(lines[kValueLine]);
}

}  // namespace

std::vector<std::string> bridgeLines(std::string_view body) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < body.size()) {
        // Blank lines are kept: "a\r\n\r\nb" gives "a", "" and "b". An end after the last line
        // adds no empty one.
        const size_t end = body.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(body.substr(start));
            break;
        }
        lines.emplace_back(body.substr(start, end - start));
        start = end + (body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

protocol::CivilDateTime decodeBridgeClock(std::string_view body) {
    const std::string line = valueLine(body, "GetDate");
    auto clock = timeAt(line);
    // The milliseconds start after the dot at position 20, and all three digits must be there.
    const auto millisecond = digitsAt(line, 21, 3);
    if (!clock || !millisecond) throw EBridgeAnswer("fecha/hora ilegible: \"" + line + "\"");
    clock->millisecond = *millisecond;
    return *clock;
}

int64_t decodeBridgeEventCount(std::string_view body) {
    return wholeNumber(valueLine(body, "GetEventCount")).value_or(0);
}

std::vector<TerminalPunch> decodeBridgeEvents(std::string_view body) {
    const std::vector<std::string> lines = bridgeLines(body);
    if (lines.size() < kListFrame) {
        throw EBridgeAnswer("lista de eventos de " + std::to_string(lines.size()) + " lineas");
    }
    std::vector<TerminalPunch> punches;
    // The check above keeps this subtraction from wrapping below zero.
    punches.reserve(lines.size() - kListFrame);
    // With 8 lines the records are at indexes 3, 4 and 5; with exactly 5 there are none and the
    // list is empty.
    for (size_t i = kValueLine; i < lines.size() - 2; ++i) {
        const std::string& line = lines[i];
        const auto card = wholeNumber(field(line, kCardField));
        const auto when = timeAt(trimmed(field(line, kTimeField)));
        if (!card || *card < 0 || !when) {
            throw EBridgeAnswer("registro ilegible en la linea " + std::to_string(i) + ": \"" +
                                line + "\"");
        }
        punches.push_back({*when, *card});
    }
    return punches;
}

bool decodeBridgeMarked(std::string_view body) {
    const std::vector<std::string> lines = bridgeLines(body);
    // A body too short for the value line answers false here instead of raising.
    return lines.size() > kValueLine && trimmed(lines[kValueLine]) == "OK";
}

}  // namespace server::terminals::wison
