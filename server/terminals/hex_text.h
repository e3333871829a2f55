#pragma once
// Hex text as the serial-line terminals write their frames: two upper-case
// digits per byte, read back in either case.

#include <cstdint>
#include <string>
#include <string_view>

namespace server::terminals {

// The value of one hex digit, or -1.
inline int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte written by the two digits at `at`, or -1 (not hex, or past the end).
inline int hexPairAt(std::string_view text, size_t at) {
    if (at + 2 > text.size()) return -1;
    const int high = hexDigitValue(text[at]);
    const int low = hexDigitValue(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Appends `value` as two upper-case digits.
inline void appendHexByte(std::string& out, uint8_t value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back(kDigits[value >> 4]);
    out.push_back(kDigits[value & 0x0F]);
}

}  // namespace server::terminals
