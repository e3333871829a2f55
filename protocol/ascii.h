#pragma once
// ASCII case folding for names of the protocol (parameter names, field and
// command names), which the system compares without regard to case. Bytes
// above 127 compare exactly. Pure functions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace protocol {

inline char toUpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

inline bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (toUpperAscii(a[i]) != toUpperAscii(b[i])) return false;
    return true;
}

// A hash of the name as the comparison above sees it (FNV-1a over the
// upper-cased bytes), for indexes of names that compare without regard to
// case.
inline size_t hashIgnoreCaseAscii(std::string_view s) {
    uint64_t h = 14695981039346656037ull;
    for (char c : s) {
        h ^= static_cast<uint8_t>(toUpperAscii(c));
        h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
}

inline std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = toUpperAscii(c);
    return out;
}

// The text without leading and trailing blanks, tabs and line breaks.
inline std::string trimWhitespace(std::string_view s) {
    const size_t begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    const size_t end = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(begin, end - begin + 1));
}

// The text without leading and trailing blanks (spaces only: CHAR columns
// and INI values are padded with them).
inline std::string trimSpaces(std::string_view s) {
    const size_t begin = s.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    const size_t end = s.find_last_not_of(' ');
    return std::string(s.substr(begin, end - begin + 1));
}

}  // namespace protocol
