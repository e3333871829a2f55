/*
 * Lays out a punch by walking its mask twice: the first pass counts how often each field letter
 * occurs, the second writes the text using those counts as widths. Two passes are needed because a
 * field is written at its first letter, when later ones that widen it have not been met yet.
 */
#include "server/core/punches/export_line.h"

#include <array>

namespace server::core {

using protocol::DateTime;
namespace {

// A letter's index here is also its index in the widths and written arrays.
constexpr std::string_view kFieldLetters = "TCDMYHNS";

// The number zero-padded to `width` digits (sign in front), then cut to its
// last `width` characters.
std::string paddedNumber(int64_t value, size_t width) {
    // Negating as unsigned keeps the lowest int64 value from overflowing.
    const uint64_t magnitude =
        value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    // With width 4, 7 becomes "0007"; with width 3, 12345 is cut to "345".
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    if (value < 0) digits.insert(0, 1, '-');
    if (digits.size() > width) digits.erase(0, digits.size() - width);
    return digits;
}

}  // namespace

std::string FormatExportLine(std::string_view mask, int64_t cardNumber, int64_t clockNumber,
                             DateTime punchTime, bool realAccess, std::string_view punchUuid) {
    std::array<size_t, kFieldLetters.size()> widths{};
    for (char ch : mask) {
        const size_t field = kFieldLetters.find(ch);
        if (field != std::string_view::npos) ++widths[field];
    }

    std::string out;
    std::array<bool, kFieldLetters.size()> written{};
    size_t nextUuidChar = 0;
    for (char ch : mask) {
        const size_t field = kFieldLetters.find(ch);
        if (field != std::string_view::npos) {
            // For the mask "TT-T" and card 7 the first T writes "007", the second and third write
            // nothing, and the result is "007-".
            if (written[field]) continue;
            written[field] = true;
            const size_t width = widths[field];
            if (ch == 'T') {
                out += paddedNumber(cardNumber, width);
            } else if (ch == 'C') {
                out += paddedNumber(clockNumber, width);
            } else {
                // Date fields reach the formatter as lower-case patterns: four Y in the mask
                // become "yyyy".
                const char letter = static_cast<char>(ch - 'A' + 'a');
                out += protocol::formatDateTime(std::string(width, letter), punchTime);
            }
        } else if (ch == 'R') {
            out += realAccess ? 'T' : 'F';
        } else if (ch == 'U') {
            // The counter runs on across the whole mask, so U letters split by other characters
            // continue the identifier where the last one stopped.
            if (nextUuidChar < punchUuid.size()) out += punchUuid[nextUuidChar];
            ++nextUuidChar;
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace server::core
