#pragma once
// Which card row a punch belongs to, as SQL text: the one rule that the
// punch store, the one-day sheet, the attendance load, the card writers and
// the terminal monitor share. A row of EMPLOYEE_CARDS gives its number from
// VALIDITY_BEGIN through VALIDITY_END, both instants included. An end at
// midnight is a date without a time (the card window stores dates only) and
// covers that whole day; an end with a time (the employee commands keep the
// time they are given, older databases hold such rows) ends at that instant,
// so a card handed over during a day places each punch with the one holder
// of its instant. A row with a NULL bound places no punch.
// The SQL texts are pure functions of program texts (aliases, columns and
// parameter names, never request values); the same rule on values serves
// code that places punches read on their own. Any thread.

#include <string>
#include <string_view>

#include "protocol/card_validity.h"
#include "protocol/date_time.h"

namespace server::core {

// SQL condition: the instant `instant` is not after the end of a validity
// that ends at `end` (a column, or a parameter cast to TIMESTAMP). NULL
// (never true) when either is NULL.
std::string validityEndCovers(std::string_view end, std::string_view instant);

// SQL condition: the card row `card` (an alias of EMPLOYEE_CARDS) covers the
// instant `instant` (a column or parameter text from the program).
std::string cardCoversInstant(std::string_view card, std::string_view instant);

// The same rule on values (protocol/card_validity.h, which the client shares).
using protocol::cardCoversInstant;

}  // namespace server::core
