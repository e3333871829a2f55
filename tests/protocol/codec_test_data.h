/*
 * Generates codec inputs from a size and a seed through std::mt19937, whose sequence the C++
 * standard fixes, so equal arguments give equal bytes.
 */
#pragma once
// Deterministic inputs for the codec tests: random bytes, and a message-like
// text (parameter lines, repeated names, numbers) that compresses well.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace protocol::testdata {

inline std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(size);
    // Takes the low 8 bits of each draw.
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

inline std::vector<uint8_t> mixedText(size_t size, uint32_t seed) {
    static const char* const kWords[] = {
        "EMPLOYEE_ACCESSES", "CARD_NUMBER",     "CLOCK_NUMBER", "CHANGE_SESSION", "STATUS",
        "Alta de Empleado ", "ACCESS_DATETIME", "SQL_UUID",     "TimeOut",        "MESSAGE_DESC",
        "SYSTEM_INFO",       "FICHADA",         "Lunes",        "Martes",         "HORARIO",
        "VALIDITY_BEGIN"};
    std::mt19937 rng(seed);
    std::string text;
    // The slack covers the last line's overshoot: the longest line is 37 characters, two 17-letter
    // words, a blank and CRLF.
    text.reserve(size + 64);
    while (text.size() < size) {
        switch (rng() % 4) {
            case 0:
                text += kWords[rng() % std::size(kWords)];
                text += "=I";
                text += std::to_string(rng() % 100000);
                break;
            case 1:
                text += "F";
                text += std::to_string((rng() % 1000000) / 100.0);
                break;
            case 2:
                // Printable noise from '!' to 'z' that repeats little, between lines that repeat a
                // lot.
                for (int i = 0; i < 22; ++i) text += char('!' + rng() % 90);
                break;
            default:
                text += kWords[rng() % std::size(kWords)];
                text += ' ';
                text += kWords[rng() % std::size(kWords)];
                break;
        }
        text += "\r\n";
    }
    // Cuts to the exact size, possibly in the middle of a line. For size 0 the loop never runs and
    // the result is empty.
    text.resize(size);
    return {text.begin(), text.end()};
}

}  // namespace protocol::testdata
