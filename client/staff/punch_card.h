#pragma once
// The card a punch of an employee is stored on. Punches are stored by card
// number, and the server gives a punch to whoever held its card at its
// instant (protocol/card_validity.h): a punch added or changed for an
// employee must go to the card he holds at that instant, or it belongs to
// somebody else, or to nobody. The attendance report (a punch added on one
// of its days) and the punch window (its date or time changed) choose the
// card here, from the employee's card rows as EMPLOYEE_CARDS_INFO and the
// report's answer send them, and say the same thing when he has none. A
// card typed into the punch window is his who holds it at the punch's
// instant, found here among the rows of that number.
//
// Pure functions; any thread (the texts are plain values).

#include <QString>
#include <cstddef>
#include <optional>

#include "protocol/date_time.h"
#include "protocol/mem_table.h"

class QDate;

namespace client::staff {

// The row of the card rows (CARD_NUMBER, VALIDITY_BEGIN, VALIDITY_END; a
// row with a bound missing places no punch) that holds `instant`: a row of
// the number `kept` when one does (the card the window already shows
// stays), else the row that began last, the lowest number first among those
// that began together; none when no row holds it. The rows of one card
// number (its holders over time) give its holder at the instant.
std::optional<size_t> CardRowAt(const protocol::MemTable& rows, const protocol::DateTime& instant,
                                std::optional<qint64> kept = std::nullopt);

// The card number of that row.
std::optional<qint64> EmployeeCardAt(const protocol::MemTable& rows,
                                     const protocol::DateTime& instant,
                                     std::optional<qint64> kept = std::nullopt);

// "No se puede agregar la fichada: <name> no tiene una tarjeta válida el
// dd/mm/aaaa."
QString NoValidCardText(const QString& name, const QDate& day);

}  // namespace client::staff
