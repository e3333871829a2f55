/*
 * Turns a double into text by following a picture string. formatWithPicture sends an empty
 * picture, and values that are not finite or too large, to formatGeneral; otherwise it splits the
 * picture, picks a section by the sign and by whether the value rounds to zero, and hands it to
 * writeSection. That reads the section twice: layoutOf counts its places, then a second pass
 * writes the text. Three loops here scan quotes by the same rule, so a change to quoting must be
 * made in each.
 */
#include "protocol/number_picture.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace protocol {

namespace {

// Amounts past this many units are written in the general format: their
// digits no longer fit a 64-bit count of the smallest decimal.
constexpr double kLargest = 1e15;
constexpr int kMaxDecimals = 9;

// The picture's sections, split at ";" outside quotes (quotes kept).
std::vector<std::string_view> sectionsOf(std::string_view picture) {
    std::vector<std::string_view> sections;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < picture.size(); ++i) {
        const char c = picture[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';' && sections.size() < 2) {
            sections.push_back(picture.substr(start, i - start));
            start = i + 1;
        }
    }
    // Done even for an empty rest, so sections[0] always exists; a third ";" stays inside the last
    // view and is copied as text.
    sections.push_back(picture.substr(start));
    return sections;
}

struct Layout {
    int integerPlaces = 0;  // placeholders before the point
    int minInteger = 0;     // from the first "0" before the point
    int decimalPlaces = 0;  // placeholders after the point
    int minDecimals = 0;    // up to the last "0" after the point
    bool grouped = false;   // a "," before the point
};

Layout layoutOf(std::string_view section) {
    Layout l;
    bool afterPoint = false;
    bool zeroSeen = false;
    char quote = 0;
    for (const char c : section) {
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '.') {
            afterPoint = true;
        } else if (c == ',' && !afterPoint) {
            l.grouped = true;
        } else if (c == '0' || c == '#') {
            if (afterPoint) {
                ++l.decimalPlaces;
                // The latest "0" wins: "0.0#0" needs three decimals, "0.0#" only one.
                if (c == '0') l.minDecimals = l.decimalPlaces;
            } else {
                ++l.integerPlaces;
                zeroSeen = zeroSeen || c == '0';
                // Places from the first "0" on count, whatever they are: "#,##0" gives 1, "#0##"
                // gives 3.
                if (zeroSeen) ++l.minInteger;
            }
        }
    }
    return l;
}

// Writes `magnitude` (not negative) through `section`.
std::string writeSection(double magnitude, bool negative, std::string_view section,
                         NumberSeparators separators) {
    const Layout l = layoutOf(section);
    const int decimals = l.decimalPlaces < kMaxDecimals ? l.decimalPlaces : kMaxDecimals;
    const double scale = std::pow(10.0, decimals);
    // Rounding in whole units lets a carry reach the integer part: 9.996 with two decimals becomes
    // 1000 units, so 10 and "00".
    const auto units = static_cast<uint64_t>(std::llround(magnitude * scale));
    const auto whole = units / static_cast<uint64_t>(scale);
    std::string fraction;
    if (decimals > 0) {
        fraction = std::to_string(units % static_cast<uint64_t>(scale));
        // Restores the zeros lost in the number: 1.05 leaves 5, which becomes "05".
        fraction.insert(0, static_cast<size_t>(decimals) - fraction.size(), '0');
    }
    while (static_cast<int>(fraction.size()) > l.minDecimals && fraction.back() == '0')
        fraction.pop_back();
    // A whole part of zero has no digits of its own, so "#.00" writes 0.5 as ".50", while "0.00"
    // pads it to "0.50".
    std::string digits = whole ? std::to_string(whole) : std::string();
    if (static_cast<int>(digits.size()) < l.minInteger)
        digits.insert(0, static_cast<size_t>(l.minInteger) - digits.size(), '0');
    // An amount that rounds to zero loses its sign: -0.001 through "0.00" gives "0.00".
    negative = negative && units != 0;

    std::string out;
    int integerSeen = 0;
    int decimalSeen = 0;
    size_t next = 0;  // next digit of `digits` to write
    bool afterPoint = false;
    char quote = 0;
    // The sign waits for the first digit, so "$ 0" writes -5 as "$ -5". Grouping counts the digits
    // still to come: in 1234567 a separator follows the 1, with six left, and the 4, with three.
    auto writeDigit = [&] {
        if (negative) {
            out += '-';
            negative = false;
        }
        out += digits[next];
        const size_t fromRight = digits.size() - 1 - next;
        ++next;
        if (l.grouped && fromRight > 0 && fromRight % 3 == 0) out += separators.grouping;
    };
    for (const char c : section) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                out += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if ((c == '0' || c == '#') && !afterPoint) {
            // With "000-0", 12345 has one digit too many: the first place writes 1 and 2, the next
            // two write 3 and 4, and 5 follows the dash, giving "1234-5".
            ++integerSeen;
            // The first placeholder takes every digit beyond the others'.
            const size_t placesLeft = static_cast<size_t>(l.integerPlaces - integerSeen);
            while (next < digits.size() && digits.size() - next > placesLeft) writeDigit();
        } else if (c == '0' || c == '#') {
            if (decimalSeen < static_cast<int>(fraction.size())) out += fraction[decimalSeen];
            ++decimalSeen;
        } else if (c == '.' && !afterPoint) {
            afterPoint = true;
            while (next < digits.size()) writeDigit();  // a picture without integer places
            // A fraction trimmed to nothing takes its separator along: 5 through "0.##" gives "5".
            if (!fraction.empty()) out += separators.decimal;
        } else if (c == ',' && !afterPoint) {
            // Grouping is written with the digits.
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string formatGeneral(double amount) {
    if (amount == 0 || !std::isfinite(amount)) return "0";
    char buffer[64];
    // Sign, point, 15 digits and exponent fit the buffer, so result.ec needs no check; 1e15 comes
    // out as "1e+15".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, amount, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

std::string formatWithPicture(double value, std::string_view picture, NumberSeparators separators) {
    if (picture.empty() || !std::isfinite(value) || std::fabs(value) >= kLargest)
        return formatGeneral(value);
    const std::vector<std::string_view> sections = sectionsOf(picture);
    const double magnitude = std::fabs(value);
    const Layout first = layoutOf(sections[0]);
    const double scale =
        std::pow(10.0, first.decimalPlaces < kMaxDecimals ? first.decimalPlaces : kMaxDecimals);
    // Zero is judged after rounding to the first section's decimals: -0.004 with
    // "0.00;(0.00);none" gives "none".
    const bool zero = std::llround(magnitude * scale) == 0;
    if (zero && sections.size() > 2 && !sections[2].empty())
        return writeSection(0, false, sections[2], separators);
    if (value < 0 && sections.size() > 1 && !sections[1].empty())
        return writeSection(magnitude, false, sections[1], separators);
    return writeSection(magnitude, value < 0, sections[0], separators);
}

}  // namespace protocol
