#pragma once
// The formats of the receipt print data: dates, receipt numbers, discount
// percentages, amounts and counts as the receipt layouts print them.
// Independent of the machine's locale ("." is the decimal point). Pure
// functions; any thread.

#include <string>

#include "protocol/date_time.h"

namespace server::retail {

// "dd/mm/yyyy"; and the day "dd", the month "mm", the two-digit year "yy".
std::string printDate(protocol::DateTime value);
std::string printDay(protocol::DateTime value);
std::string printMonth(protocol::DateTime value);
std::string printYear(protocol::DateTime value);

// The receipt number rounded to a whole number in the picture
// "0000-00000000": 12 gives "0000-00000012", 123456789012 "1234-56789012";
// longer numbers widen the first group; a negative one starts with "-".
std::string printReceiptNumber(double number);

// "% " followed by the percentage with two decimals: 10 gives "% 10.00".
std::string printDiscount(double percent);

// An amount in the general number format (up to 15 significant digits,
// no trailing zeros): 121 gives "121", 100.5 "100.5", 0.1 + 0.2 "0.3".
std::string printAmount(double amount);

// A count rounded to a whole number: 2.5 gives "3", -2.5 "-3".
std::string printCount(double count);

}  // namespace server::retail
