/*
 * Gives both editors a fixed day-first display format and attaches a TDateTimeTyping, which then
 * handles what the user types.
 */
#include "client/framework/date_edit.h"

#include "client/framework/date_time_typing.h"

namespace client {

TDateEdit::TDateEdit(QWidget* parent) : TDateEdit(QDate(2000, 1, 1), parent) {}

TDateEdit::TDateEdit(const QDate& date, QWidget* parent) : QDateEdit(date, parent) {
    setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // The editor becomes the helper's QObject parent and deletes it, so the pointer need not be
    // kept.
    new TDateTimeTyping(this, lineEdit(), TDateTimeTyping::TKind::Date);
}

std::optional<QDate> TDateEdit::ParseTyped(const QString& typed, const QDate& base) {
    return TDateTimeTyping::ReadDate(typed, base);
}

TDateTimeEdit::TDateTimeEdit(QWidget* parent) : QDateTimeEdit(parent) {
    setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    new TDateTimeTyping(this, lineEdit(), TDateTimeTyping::TKind::DateTime);
}

}  // namespace client
