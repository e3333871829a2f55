/*
 * Builds the SQL conditions that tie an instant to a card's validity.
 */
#include "server/core/punches/card_validity.h"

namespace server::core {

std::string validityEndCovers(std::string_view end, std::string_view instant) {
    const std::string e(end), at(instant);
    // An end of 5 March 00:00 covers 5 March 18:00, being before 6 March 00:00; an end of 5 March
    // 14:00 does not cover 14:01.
    return "(" + at + " <= " + e + " OR (CAST(" + e + " AS TIME) = TIME '00:00:00' AND " + at +
           " < DATEADD(DAY, 1, " + e + ")))";
}

std::string cardCoversInstant(std::string_view card, std::string_view instant) {
    const std::string c(card), at(instant);
    return "(" + at + " >= " + c + ".VALIDITY_BEGIN AND " +
           validityEndCovers(c + ".VALIDITY_END", at) + ")";
}

}  // namespace server::core
