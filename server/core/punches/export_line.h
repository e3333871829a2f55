#pragma once
// One exported punch line laid out by a punch export mask (the column MASK of
// EMPLOYEE_ACCESSES_MASK_TYPES). Pure function; any thread.
//
// Placeholders (upper case only):
//   T card number, C clock number: decimal, zero-padded to as many digits as
//     the letter occurs; a longer number keeps its last digits.
//   D day, M month, Y year, H hour, N minute, S second: the date-pattern
//     letter (d m y h n s) repeated as often as the letter occurs (DD 2 digits,
//     DDD short day name, DDDD long day name, MMM short month name, YY two
//     digits, YYYY four ...; Spanish names in ISO-8859-1).
//   The first occurrence of each of these eight letters is where the field is
//   written; later occurrences only widen it and write nothing.
//   R: "T" for a real (terminal) punch, "F" otherwise, at every occurrence.
//   U: the next character of the punch's 22-character identifier, at every
//     occurrence; a "U" beyond the identifier's last character writes nothing.
// Every other byte of the mask is copied unchanged.

#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/date_time.h"

namespace server::core {

std::string FormatExportLine(std::string_view mask, int64_t cardNumber, int64_t clockNumber,
                             protocol::DateTime punchTime, bool realAccess,
                             std::string_view punchUuid);

}  // namespace server::core
