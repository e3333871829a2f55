#pragma once
// Numbers written through a picture: a currency's REAL_MASK in the label
// print data, the display masks of the client's frames ("0.00 %;-0.00 %",
// "0000-00000000", the session's currency mask). The picture is read as
// data, never handed to a printf-style formatter:
//   "0"  a digit, always written (leading and trailing zeros kept);
//   "#"  a digit, written only when significant;
//   "."  the position of the decimal separator (the first one);
//   ","  anywhere in the integer part: thousands grouped;
//   'x' or "x"  quoted text, copied without the quotes;
//   ";"  separates up to three sections: positive, negative (written
//        without a sign) and zero; a missing or empty section falls back to
//        the first, which writes "-" before the first digit of a negative
//        amount;
//   anything else is copied as it stands.
// The separators written are the caller's: the server's "." and ",", the
// client's Spanish "," and ".". An empty picture writes the amount in the
// general format (formatGeneral). The amount is rounded half away from zero
// to the picture's decimals. Independent of the machine's locale. Pure
// functions; any thread.

#include <string>
#include <string_view>

namespace protocol {

struct NumberSeparators {
    char decimal = '.';
    char grouping = ',';
};

std::string formatWithPicture(double value, std::string_view picture,
                              NumberSeparators separators = {});

// The shortest text that reads back as the amount (at most 15 significant
// digits, "." as decimal point); "0" for zero and for what is no number.
std::string formatGeneral(double amount);

}  // namespace protocol
