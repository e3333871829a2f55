#include "server/core/punches/card_validity.h"

namespace server::core {

std::string cardValidityEndExclusive(std::string_view card) {
    const std::string end = std::string(card) + ".VALIDITY_END";
    return "DATEADD(DAY, 1, CAST(CAST(" + end + " AS DATE) AS TIMESTAMP))";
}

std::string cardCoversInstant(std::string_view card, std::string_view instant) {
    const std::string at(instant);
    return "(" + at + " >= " + std::string(card) + ".VALIDITY_BEGIN AND " + at + " < " +
           cardValidityEndExclusive(card) + ")";
}

}  // namespace server::core
