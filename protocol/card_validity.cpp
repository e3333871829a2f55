/*
 * Tests a punch against a card's bounds by comparing millisecond counts.
 */
#include "protocol/card_validity.h"

namespace protocol {

bool cardCoversInstant(const DateTime& begin, const DateTime& end, const DateTime& instant) {
    if (instant.milliseconds() < begin.milliseconds()) return false;
    if (instant.milliseconds() <= end.milliseconds()) return true;
    // An end of 5 March 00:00 covers 5 March 23:59:59.999 but not 6 March 00:00.
    return end.timeOfDayMs() == 0 &&
           instant.milliseconds() < end.milliseconds() + DateTime::kMsPerDay;
}

}  // namespace protocol
