/*
 * Turns the cells of a table into milliseconds, dates and text, adds up day rows, and formats the
 * results for display. The cell readers go through HasCell first, so a null cell or an unknown
 * field becomes zero, an empty text or an invalid date. Times stay whole milliseconds from the
 * cell to the formatters, which cut them down to minutes only when the text is built.
 */
#include "client/reports/attendance_rows.h"

#include <cmath>

#include "client/framework/client_helpers.h"
#include "protocol/date_time.h"

namespace client::reports {

// The range tests come before isNull, so a field of -1 from fieldIndex or a row past the end never
// reaches the table.
bool HasCell(const protocol::MemTable& table, size_t row, int field) {
    return field >= 0 && row < table.rowCount() && !table.isNull(row, field);
}

int64_t CellMilliseconds(const protocol::MemTable& table, size_t row, int field) {
    if (!HasCell(table, row, field)) return 0;
    // The cell holds a fraction of a day, and rounding absorbs its binary error. Eight hours is
    // 0.3333..., which could come out just under 28,800,000 ms; truncated, it would print as
    // 07:59.
    return std::llround(table.cellAsFloat(row, field) * double(protocol::DateTime::kMsPerDay));
}

QString CellText(const protocol::MemTable& table, size_t row, int field) {
    if (!HasCell(table, row, field)) return {};
    const std::string text = table.cellAsString(row, field);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QDate CellDate(const protocol::MemTable& table, size_t row, int field) {
    if (!HasCell(table, row, field)) return {};
    return FromWireDate(protocol::DateTime::fromDays(table.cellAsFloat(row, field)));
}

TAttendanceTotals SumDayRows(const protocol::MemTable& days) {
    TAttendanceTotals t;
    // Fields are looked up once, before the loop. One that the table lacks gives -1 and adds 0 for
    // each row, so either model's columns can be summed here.
    const int normal = days.fieldIndex("TOTAL");
    const int preEntry = days.fieldIndex("TOTAL_PREENTHORA");
    const int postExit = days.fieldIndex("TOTAL_POSSALHORA");
    const int lateEntry = days.fieldIndex("TOTAL_POSENTHORA");
    const int earlyExit = days.fieldIndex("TOTAL_PRESALHORA");
    const int excess = days.fieldIndex("TOTAL_EXCEDENTES");
    const int worked = days.fieldIndex("TOTAL_TOTAL");
    const int misses = days.fieldIndex("MISSES");
    for (size_t row = 0; row < days.rowCount(); ++row) {
        t.normal += CellMilliseconds(days, row, normal);
        t.preEntry += CellMilliseconds(days, row, preEntry);
        t.postExit += CellMilliseconds(days, row, postExit);
        t.lateEntry += CellMilliseconds(days, row, lateEntry);
        t.earlyExit += CellMilliseconds(days, row, earlyExit);
        t.excess += CellMilliseconds(days, row, excess);
        const int64_t day = CellMilliseconds(days, row, worked);
        t.worked += day;
        // Presences and absences are counted by separate tests, so one row can raise both or
        // neither.
        if (day != 0) ++t.presences;
        if (CellText(days, row, misses) == QLatin1String("SI")) ++t.absences;
    }
    return t;
}

namespace {

// "hh:mm" by QString::arg, for what the fixed-width texts below leave out
// (negative times, a hundred hours or more).
QString argText(int64_t hours, int64_t minutes) {
    return QStringLiteral("%1:%2")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'));
}

// Writes 0..99 as two digits.
void putTwoDigits(QChar* out, int value) {
    out[0] = QLatin1Char(char('0' + value / 10));
    out[1] = QLatin1Char(char('0' + value % 10));
}

// "hh:mm" of a count of minutes; the hours take as many digits as they
// need, two at least.
QString minutesText(int64_t minutes) {
    const int64_t hours = minutes / 60;
    // Only 0 to 99 hours fit the five characters below: 5999 minutes gives "99:59", while 6000
    // goes to argText and gives "100:00".
    if (minutes < 0 || hours >= 100) return argText(hours, minutes % 60);
    // The characters start uninitialized, so each of the five positions must be written before the
    // text is returned.
    QString text(5, Qt::Uninitialized);
    QChar* out = text.data();
    putTwoDigits(out, int(hours));
    out[2] = QLatin1Char(':');
    putTwoDigits(out + 3, int(minutes % 60));
    return text;
}

}  // namespace

QString ClockText(int64_t milliseconds) {
    // The remainder drops whole days, so a value of one day and 90 minutes reads "01:30", where
    // TotalText gives "25:30". Leftover seconds are cut, not rounded.
    return minutesText((milliseconds % protocol::DateTime::kMsPerDay) / 60'000);
}

QString TotalText(int64_t milliseconds) {
    return minutesText(milliseconds / 60'000);
}

QString DateText(const QDate& day) {
    if (!day.isValid()) return {};
    // Years of four digits take the fixed-width text; any other the
    // calendar's own.
    if (day.year() < 1000 || day.year() > 9999) return day.toString(QStringLiteral("dd/MM/yyyy"));
    QString text(10, Qt::Uninitialized);
    QChar* out = text.data();
    putTwoDigits(out, day.day());
    out[2] = QLatin1Char('/');
    putTwoDigits(out + 3, day.month());
    out[5] = QLatin1Char('/');
    // The year goes out as two pairs, 2025 as 20 and 25, which is why it must have four digits.
    putTwoDigits(out + 6, day.year() / 100);
    putTwoDigits(out + 8, day.year() % 100);
    return text;
}

QString DayText(const QDate& day) {
    if (!day.isValid()) return {};
    const std::string_view name = protocol::spanishDayShortName(day.dayOfWeek());
    QString text = DateText(day);
    text.reserve(text.size() + 1 + qsizetype(name.size()));
    text += QLatin1Char(' ');
    text += QLatin1StringView(name.data(), qsizetype(name.size()));
    return text;
}

QString MarkInvalid(const QString& text, bool invalid) {
    return invalid ? QStringLiteral("*INVALIDO* - ") + text : text;
}

}  // namespace client::reports
