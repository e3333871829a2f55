#pragma once
// SQL literal texts: quoted strings, plain numbers and month/day/year dates,
// and an OR-list condition over quoted values. Kept for text that is written
// out (search translation output, exported scripts); statements that run
// against the database bind their values as parameters instead. Formats
// never depend on the machine's locale. Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "protocol/date_time.h"

namespace protocol {

// The text cut to `maxLength` bytes when maxLength > 0 and the text is
// longer, enclosed in single quotes with every quote inside doubled
// (O'Brien -> 'O''Brien'). An empty text gives NULL (unquoted).
std::string SqlStr(std::string_view text, int maxLength = 0);

// The value with at most twelve decimals, "." as decimal point, trailing
// zeros and a trailing point removed: 2.5, 3, -0.125, 0.333333333333. The
// digits are those of the shortest text that reads back as the same double
// (1234567.891, not its binary expansion). A value that rounds to zero gives
// "0" (never "-0"); infinity and NaN, which SQL cannot express, give NULL.
std::string SqlFloat(double value);

// The value as a quoted date: 'mm/dd/yyyy' at midnight, otherwise
// 'mm/dd/yyyy hh:nn:ss' (milliseconds dropped). Always "/" and ":", which
// Firebird reads as month/day/year.
std::string SqlDateTime(DateTime value);

// " " + keyword + "(" + "(" field " = " SqlStr(value) ")" for each value,
// joined by " " + joiner + " ", + ")"; the empty text for an empty list.
// Example: {"a","b"}, "UUID", "WHERE", "OR" -> " WHERE((UUID = 'a') OR (UUID = 'b'))".
// `field`, `keyword` and `joiner` are written as they are: they must come
// from the program, never from a request.
std::string BuildOrCondition(const std::vector<std::string>& values, std::string_view field,
                             std::string_view keyword, std::string_view joiner);

}  // namespace protocol
