#pragma once
// TDateEdit and TDateTimeEdit: the date and date-and-time editors of every
// frame and window. A date typed over any selection, after a click or
// after Tab is taken as a whole, day first ("10/12/2026", "10122026",
// "1/12/26", "10-12-2026"); a separator or the Right arrow moves to the
// next part; a date that does not exist is refused where it is typed, the
// editor keeping its previous value in sight (see TDateTimeTyping). A
// pasted date is read the same way. The calendar button, Up and Down and
// the rest of the QDateEdit / QDateTimeEdit interface (date(),
// dateChanged) are Qt's. They show the system's own form, dd/MM/yyyy
// (and HH:mm:ss), whatever the machine's locale.
//
// Main thread only.

#include <QDate>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QString>
#include <optional>

namespace client {

class TDateEdit : public QDateEdit {
    Q_OBJECT

  public:
    explicit TDateEdit(QWidget* parent = nullptr);
    TDateEdit(const QDate& date, QWidget* parent = nullptr);

    // The date typed text reads as; a month or year left out is `base`'s
    // (nullopt: no date). Pure but for today's year (two-digit years).
    static std::optional<QDate> ParseTyped(const QString& typed, const QDate& base);
};

class TDateTimeEdit : public QDateTimeEdit {
    Q_OBJECT

  public:
    explicit TDateTimeEdit(QWidget* parent = nullptr);
};

}  // namespace client
