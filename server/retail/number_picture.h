#pragma once
// Amounts written with a currency's picture (CURRENCY_TYPES.REAL_MASK), as
// the label print data shows them. The picture is read as data, never
// handed to a printf-style formatter:
//   "0"  a digit, always written (leading and trailing zeros kept);
//   "#"  a digit, written only when significant;
//   "."  the decimal point (the first one; "." is always the separator);
//   ","  anywhere in the integer part: thousands grouped with ",";
//   'x' or "x"  quoted text, copied without the quotes;
//   ";"  separates up to three sections: positive, negative (written
//        without a sign) and zero; a missing or empty section falls back to
//        the first, which writes "-" before the first digit of a negative
//        amount;
//   anything else is copied as it stands.
// An empty picture writes the amount in the general format
// (print_formats.h). The amount is rounded half away from zero to the
// picture's decimals. Independent of the machine's locale. Pure function;
// any thread.

#include <string>
#include <string_view>

namespace server::retail {

std::string formatWithPicture(double value, std::string_view picture);

}  // namespace server::retail
