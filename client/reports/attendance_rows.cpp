#include "client/reports/attendance_rows.h"

#include <cmath>

#include "client/framework/client_helpers.h"
#include "protocol/date_time.h"

namespace client::reports {

bool HasCell(const protocol::MemTable& table, size_t row, int field) {
    return field >= 0 && row < table.rowCount() && !table.isNull(row, field);
}

int64_t CellMilliseconds(const protocol::MemTable& table, size_t row, int field) {
    if (!HasCell(table, row, field)) return 0;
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
        if (day != 0) ++t.presences;
        if (CellText(days, row, misses) == QLatin1String("SI")) ++t.absences;
    }
    return t;
}

QString ClockText(int64_t milliseconds) {
    const int64_t minutes = (milliseconds % protocol::DateTime::kMsPerDay) / 60'000;
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString TotalText(int64_t milliseconds) {
    const int64_t minutes = milliseconds / 60'000;
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString DateText(const QDate& day) {
    return day.isValid() ? day.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString DayText(const QDate& day) {
    if (!day.isValid()) return {};
    const std::string_view name = protocol::spanishDayShortName(day.dayOfWeek());
    return DateText(day) + QLatin1Char(' ') +
           QString::fromLatin1(name.data(), qsizetype(name.size()));
}

QString MarkInvalid(const QString& text, bool invalid) {
    return invalid ? QStringLiteral("*INVALIDO* - ") + text : text;
}

}  // namespace client::reports
