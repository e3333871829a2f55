#pragma once
// Whole numbers bound for a 32-bit integer column (card and clock numbers,
// counts), read from wherever they come: a text field of a file, a wider
// number a terminal or a dataset gave, a request's parameter. A value that
// does not fit is refused (none), never wrapped or clamped to the range's
// end, so a caller sets the line aside, fails the file or refuses the
// request instead of storing another number.
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

class TClientServerMessage;

// A decimal whole number (optional sign, blanks around it) in the range of
// int32_t; none for anything else.
std::optional<int32_t> int32FromText(std::string_view text);
// The value when it is in the range of int32_t.
std::optional<int32_t> int32FromWide(int64_t value);
// The parameter `name` of a message as a whole number in the range of
// int32_t: an absent or empty parameter is 0 (as GetAsInteger answers); a
// text or integer that is not a whole number in range, a float with a
// fraction or out of range, or a date is none.
std::optional<int32_t> int32Param(const TClientServerMessage& message, std::string_view name);

// The text that refuses a request whose field `name` holds such a value
// (ISO-8859-1, as it goes on the wire).
std::string badNumberText(std::string_view name);

}  // namespace protocol
