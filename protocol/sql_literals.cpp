/*
 * Builds SQL text by appending to strings, with numbers going through std::to_chars so that no
 * locale applies. The OR-list quotes its values through the same string routine that callers use
 * directly. Values with no literal form become an unquoted NULL.
 */
#include "protocol/sql_literals.h"

#include <charconv>
#include <cmath>

namespace protocol {

std::string SqlStr(std::string_view text, int maxLength) {
    // The cut counts bytes before quotes are doubled, so the literal can be longer than maxLength:
    // O'Brien cut to 2 gives 'O'''.
    if (maxLength > 0 && text.size() > static_cast<size_t>(maxLength)) {
        text = text.substr(0, static_cast<size_t>(maxLength));
    }
    if (text.empty()) return "NULL";
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char ch : text) {
        if (ch == '\'') out += '\'';
        out += ch;
    }
    out += '\'';
    return out;
}

std::string SqlFloat(double value) {
    if (!std::isfinite(value)) return "NULL";
    // The shortest fixed text that reads back as the same double (1234567.891,
    // not the binary expansion 1234567.891000000061), rounded to 12 decimals
    // when it has more. Fixed notation of any double fits in the buffer.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (res.ec != std::errc()) return "NULL";
    std::string out(buf, res.ptr);
    const size_t point = out.find('.');
    // Only a longer fraction is formatted again, since a fixed precision of 12 would bring back
    // binary digits in large values.
    if (point != std::string::npos && out.size() - point - 1 > 12) {
        res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 12);
        if (res.ec != std::errc()) return "NULL";
        out.assign(buf, res.ptr);
    }
    const size_t dot = out.find('.');
    // Without a point nothing is trimmed, so 100 keeps its zeros.
    if (dot != std::string::npos) {
        size_t end = out.size();
        while (end > dot + 1 && out[end - 1] == '0') --end;
        if (end == dot + 1) end = dot;
        out.resize(end);
    }
    // A tiny negative such as -1e-13 rounds to "-0.000000000000" and is trimmed to "-0" by now.
    if (out == "-0") out = "0";
    return out;
}

std::string SqlDateTime(DateTime value) {
    const char* pattern = value.timeOfDayMs() == 0 ? "mm/dd/yyyy" : "mm/dd/yyyy hh:nn:ss";
    return '\'' + formatDateTime(pattern, value) + '\'';
}

std::string BuildOrCondition(const std::vector<std::string>& values, std::string_view field,
                             std::string_view keyword, std::string_view joiner) {
    if (values.empty()) return {};
    std::string out = " ";
    out += keyword;
    out += '(';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out += ' ';
            out += joiner;
            out += ' ';
        }
        out += '(';
        out += field;
        out += " = ";
        out += SqlStr(values[i]);
        out += ')';
    }
    out += ')';
    return out;
}

}  // namespace protocol
