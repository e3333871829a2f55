/*
 * Scans short texts for values and does small numeric jobs. Input that can't be read is answered
 * with a fallback (an empty text, 0 or today's date), so a caller that must tell a refused date
 * code from a real one needs the bool form. The falling-back date reader is built on that form,
 * and decimal rounding on a half-to-even helper.
 */
#include "protocol/shared_routines.h"

#include <charconv>
#include <cmath>

namespace protocol {
namespace {

double roundHalfEven(double x) {
    const double r = std::round(x);  // halves away from zero
    // An exact half is halved, rounded and doubled, which lands on the even neighbour: 2.5 gives
    // 1.25, 1, 2 and 3.5 gives 1.75, 2, 4.
    if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
    return r;
}

bool isDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

}  // namespace

std::string GetTaggedValue(std::string_view text, std::string_view name) {
    std::string tag(name);
    tag += ':';
    const size_t pos = text.find(tag);
    if (pos == std::string_view::npos) return {};
    const size_t start = pos + tag.size();
    const size_t end = text.find(';', start);
    return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

double RoundToDecimals(double value, int n) {
    if (!std::isfinite(value)) return value;
    const double scale = std::pow(10.0, std::abs(n));
    // The scale is a power of ten at or above 1 for either sign of n, as 0.01 has no exact double:
    // 1250 with n = -2 becomes 12.5, then 12, then 1200.
    const double scaled = n >= 0 ? value * scale : value / scale;
    if (!std::isfinite(scaled)) return value;  // already finer than a double holds
    const double rounded = roundHalfEven(scaled);
    return n >= 0 ? rounded / scale : rounded * scale;
}

int CountDigits(int64_t value) {
    // Negating as unsigned keeps the lowest int64_t defined; its magnitude, 2^63, has 19 digits.
    uint64_t magnitude =
        value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int digits = 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++digits;
    }
    return digits;
}

double ParseAmount(std::string_view text) {
    std::string kept;
    size_t commas = 0, dots = 0;
    size_t lastComma = std::string::npos, lastDot = std::string::npos;
    for (char ch : text) {
        if (isDigit(ch) || ch == '-') {
            kept += ch;
        } else if (ch == ',') {
            ++commas;
            // Separator positions index `kept`, not `text`, so dropped characters don't shift
            // them.
            lastComma = kept.size();
            kept += ch;
        } else if (ch == '.') {
            ++dots;
            lastDot = kept.size();
            kept += ch;
        }
    }
    size_t decimalAt = std::string::npos;
    if (commas > 0 && dots > 0) {
        decimalAt = lastComma > lastDot ? lastComma : lastDot;
    } else if (commas == 1) {
        decimalAt = lastComma;
    } else if (dots == 1) {
        decimalAt = lastDot;
    }
    // With "1.234,56" decimalAt is 5, so the dot is dropped and the comma becomes the point:
    // "1234.56". When it is npos no index matches and all separators go.
    std::string number;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i == decimalAt) {
            number += '.';
        } else if (kept[i] != ',' && kept[i] != '.') {
            number += kept[i];
        }
    }
    if (number.find_first_of("0123456789") == std::string::npos) return 0;
    double value = 0;
    const char* first = number.data();
    const char* last = first + number.size();
    const auto res = std::from_chars(first, last, value, std::chars_format::fixed);
    // from_chars stops at the first character that doesn't fit, so the end is compared too: "12-5"
    // would otherwise read as 12.
    if (res.ec != std::errc() || res.ptr != last) return 0;
    return value;
}

bool tryFilterCodeToDate(std::string_view code, DateTime& out) {
    if (code.size() != 9 || code[0] != 'D') return false;
    for (size_t i = 1; i < code.size(); ++i) {
        if (!isDigit(code[i])) return false;
    }
    // Relies on the digit check above; `pos` counts from the "D", so the day starts at 1.
    auto number = [&](size_t pos, size_t len) {
        int v = 0;
        for (size_t i = pos; i < pos + len; ++i) v = v * 10 + (code[i] - '0');
        return v;
    };
    CivilDateTime civil;
    civil.day = number(1, 2);
    civil.month = number(3, 2);
    civil.year = number(5, 4);
    return DateTime::tryFromCivil(civil, out);
}

DateTime FilterCodeToDate(std::string_view code) {
    DateTime value;
    if (tryFilterCodeToDate(code, value)) return value;
    return DateTime::today();
}

std::vector<std::string_view> splitTextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // CR LF is stepped over as one ending, while "\n\n" yields an empty line between.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

bool IsRunningUnderWine() {
    return false;
}

}  // namespace protocol
