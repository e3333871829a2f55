#pragma once
// Which card row a punch belongs to, as SQL text: the one rule that the
// punch store, the card writers and the terminal monitor share. A row of
// EMPLOYEE_CARDS gives its number from VALIDITY_BEGIN through the whole day
// of VALIDITY_END, so its end is compared with the start of the following
// day; a row with a NULL bound places no punch.
// Pure functions of program texts (aliases and columns, never request
// values); any thread.

#include <string>
#include <string_view>

namespace server::core {

// SQL condition: the card row `card` (an alias of EMPLOYEE_CARDS) covers the
// instant `instant` (a column or parameter text from the program).
std::string cardCoversInstant(std::string_view card, std::string_view instant);

// SQL expression: the first instant after the validity of the card row
// `card` (midnight after VALIDITY_END).
std::string cardValidityEndExclusive(std::string_view card);

}  // namespace server::core
