#pragma once
// Which card row places a punch, on values: a row of EMPLOYEE_CARDS gives
// its number from VALIDITY_BEGIN through VALIDITY_END, both instants
// included; an end at midnight is a date without a time (the card window
// stores dates only) and covers that whole day, an end with a time ends at
// that instant. The server's SQL form of the same rule is
// server/core/punches/card_validity.h; the client uses this one to choose
// the card of a punch it adds. Pure; any thread.

#include "protocol/date_time.h"

namespace protocol {

// The card row valid from `begin` through `end` covers `instant`.
bool cardCoversInstant(const DateTime& begin, const DateTime& end, const DateTime& instant);

}  // namespace protocol
