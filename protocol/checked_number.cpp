/*
 * Narrows numbers to 32 bits, or answers none. Text is parsed into 64 bits and handed to
 * int32FromWide for the range check, and int32Param picks its route by the type letter that starts
 * a parameter's stored value.
 */
#include "protocol/checked_number.h"

#include <cmath>
#include <limits>
#include <string>

#include "protocol/client_server_message.h"
#include "protocol/latin1.h"
#include "protocol/mem_table.h"

namespace protocol {

std::optional<int32_t> int32FromWide(int64_t value) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<int32_t> int32FromText(std::string_view text) {
    int64_t value = 0;
    // 3000000000 still parses here as 64 bits; int32FromWide then refuses it.
    if (!parseIntegerText(text, value)) return std::nullopt;
    return int32FromWide(value);
}

std::optional<int32_t> int32Param(const TClientServerMessage& message, std::string_view name) {
    const std::string typed = message.GetTypedValue(name);
    // A lone type letter, such as "S", is an empty value and counts as absent.
    if (typed.size() < 2) return 0;
    const std::string_view rest = std::string_view(typed).substr(1);
    switch (typed[0]) {
        case 'B':
            return message.GetAsInteger(name);
        case 'I':
        case 'S': {
            // A text parameter holds its characters encoded; its decoded text
            // is read (an integer's is as it stands).
            const std::string text =
                typed[0] == 'I' ? std::string(rest) : message.GetAsString(name);
            // Text of blanks alone counts as empty and gives 0, not none.
            if (text.find_first_not_of(" \t") == std::string::npos) return 0;
            return int32FromText(text);
        }
        case 'F': {
            double value = 0;
            // The range must hold before the cast below, since converting a double outside int32_t
            // is undefined. "F3" gives 3; "F3.5" and "F2147483648" give none.
            if (!parseFloatText(rest, value) || !std::isfinite(value) ||
                value != std::trunc(value) || value < -2147483648.0 || value > 2147483647.0)
                return std::nullopt;
            return static_cast<int32_t>(value);
        }
        default:
            return std::nullopt;
    }
}

std::string badNumberText(std::string_view name) {
    return utf8ToLatin1("Valor no válido en el campo ") + std::string(name) + ".";
}

}  // namespace protocol
