/*
 * Chooses, from a table of card rows, the one that covers an instant, and words the message for a
 * day without one. The card number is read from the row the search returns, so both lookups follow
 * one choice.
 */
#include "client/staff/punch_card.h"

#include <QDate>

#include "protocol/card_validity.h"

namespace client::staff {

std::optional<size_t> CardRowAt(const protocol::MemTable& rows, const protocol::DateTime& instant,
                                std::optional<qint64> kept) {
    const int card = rows.fieldIndex("CARD_NUMBER");
    const int begin = rows.fieldIndex("VALIDITY_BEGIN");
    const int end = rows.fieldIndex("VALIDITY_END");
    if (!rows.active() || card < 0 || begin < 0 || end < 0) return std::nullopt;
    std::optional<size_t> chosenRow;
    std::optional<qint64> chosen;
    double chosenBegin = 0;
    for (size_t row = 0; row < rows.rowCount(); ++row) {
        if (rows.isNull(row, card) || rows.isNull(row, begin) || rows.isNull(row, end)) continue;
        const double from = rows.cellAsFloat(row, begin);
        if (!protocol::cardCoversInstant(protocol::DateTime::fromDays(from),
                                         protocol::DateTime::fromDays(rows.cellAsFloat(row, end)),
                                         instant))
            continue;
        const qint64 number = rows.cellAsInteger(row, card);
        // The kept number ends the search at once, even against a row that began later.
        if (kept && number == *kept) return row;
        // With covering rows begun on day 100 (card 7), 200 (card 9) and 200 (card 5), the choice
        // moves from 7 to 9 to 5. A full tie keeps the earlier row.
        if (!chosen || from > chosenBegin || (from == chosenBegin && number < *chosen)) {
            chosenRow = row;
            chosen = number;
            chosenBegin = from;
        }
    }
    return chosenRow;
}

std::optional<qint64> EmployeeCardAt(const protocol::MemTable& rows,
                                     const protocol::DateTime& instant,
                                     std::optional<qint64> kept) {
    const std::optional<size_t> row = CardRowAt(rows, instant, kept);
    if (!row) return std::nullopt;
    // A row found implies that the column exists and the cell is not null.
    return rows.cellAsInteger(*row, rows.fieldIndex("CARD_NUMBER"));
}

QString NoValidCardText(const QString& name, const QDate& day) {
    return QStringLiteral("No se puede agregar la fichada: %1 no tiene una tarjeta válida el %2.")
        .arg(name.trimmed(), day.toString(QStringLiteral("dd/MM/yyyy")));
}

}  // namespace client::staff
