#pragma once
// Small routines shared by the server and the client: tagged values in
// name:value; texts, rounding, digit counts, the tolerant amount reader, the
// date codes of saved search filters and the Wine test. Including this header
// also brings in the SQL-literal unit.
// Text is std::string of ISO-8859-1 bytes. Pure functions (FilterCodeToDate
// reads the clock); any thread; none of them throws.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/date_time.h"
#include "protocol/sql_literals.h"

namespace protocol {

// The value after the first occurrence of name + ":" in a text of entries
// name:value; up to the next ";" or the end of the text. The empty text when
// the name does not occur. Any occurrence counts, also one inside another
// entry's value (the writers of these texts always write every tag).
std::string GetTaggedValue(std::string_view text, std::string_view name);

// The value rounded to n decimals (n < 0 rounds to tens, hundreds ...):
// scaled by 10^n, rounded to the nearest integer with halves to even, scaled
// back. The halves are those of the scaled double: 0.125 -> 0.12, 2.5 -> 2,
// but 1.005 -> 1 (1.005 * 100 is 100.49999999999999). Infinity and NaN come
// back as they are.
double RoundToDecimals(double value, int n);

// Decimal digits of the absolute value; 0 has one digit.
int CountDigits(int64_t value);

// A tolerant reading of a typed amount, independent of the machine's locale:
// 1. Only digits, ",", "." and "-" are kept (blanks, currency signs ... go).
// 2. The decimal separator: when both "," and "." occur, the one that occurs
//    last; when only one of them occurs, that one if it occurs once, none if
//    it occurs more than once. Every other "," and "." is digit grouping and
//    is dropped.
// 3. The rest must read as a number with an optional leading "-"; anything
//    else (no digit, a "-" elsewhere, out of range) gives 0.
// "1.234,56" -> 1234.56, "1,234.56" -> 1234.56, "12.5" -> 12.5, "1,5" -> 1.5,
// "1.234.567" -> 1234567, "EUR -12,50" -> -12.5, "abc" -> 0.
double ParseAmount(std::string_view text);

// A date code of the saved search filters: "D" followed by ddmmyyyy
// ("D31012024" is 31 January 2024). TryFilterCodeToDate refuses, leaving
// `out` unchanged, anything else: another length or first letter, a non-digit,
// an invalid date (D31022024). FilterCodeToDate answers today's date for a
// refused code.
bool tryFilterCodeToDate(std::string_view code, DateTime& out);
DateTime FilterCodeToDate(std::string_view code);

// The lines of a text as a string list reads them from a stream: a line ends
// at CR LF, LF or CR; a last line without an ending counts, an ending at the
// very end starts no further line ("a\r\nb" and "a\r\nb\r\n" are both
// two lines, "" none). The views point into `text`.
std::vector<std::string_view> splitTextLines(std::string_view text);

// Whether the program runs under Wine on another system; never on Linux.
bool IsRunningUnderWine();

}  // namespace protocol
