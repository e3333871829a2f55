#pragma once
// Reading the attendance report's day rows (the server's AttendanceDayRow
// datasets): times as milliseconds, the period sums of an employee, and the
// texts the window, the printed report and the workbook show. The client
// computes nothing of the attendance itself: it sums what the server sent.
// Pure functions; any thread.

#include <QDate>
#include <QString>
#include <cstdint>

#include "protocol/mem_table.h"

namespace client::reports {

// The sums of an employee's day rows over the period.
struct TAttendanceTotals {
    int64_t normal = 0;     // TOTAL
    int64_t preEntry = 0;   // TOTAL_PREENTHORA (model 0)
    int64_t postExit = 0;   // TOTAL_POSSALHORA (model 0)
    int64_t lateEntry = 0;  // TOTAL_POSENTHORA (model 0)
    int64_t earlyExit = 0;  // TOTAL_PRESALHORA (model 0)
    int64_t excess = 0;     // TOTAL_EXCEDENTES (model 1)
    int64_t worked = 0;     // TOTAL_TOTAL
    int absences = 0;       // rows whose MISSES is "SI"
    int presences = 0;      // rows whose TOTAL_TOTAL is not zero
};

// The time of a cell in milliseconds (a time of day or a duration); 0 for a
// null cell or a missing field (-1).
int64_t CellMilliseconds(const protocol::MemTable& table, size_t row, int field);
// Whether the cell holds a value (false for a missing field).
bool HasCell(const protocol::MemTable& table, size_t row, int field);
// The text of a cell ("" when null or missing).
QString CellText(const protocol::MemTable& table, size_t row, int field);
// The day of a date cell (invalid when null or missing).
QDate CellDate(const protocol::MemTable& table, size_t row, int field);

TAttendanceTotals SumDayRows(const protocol::MemTable& days);

// "HH:mm" of a time of day.
QString ClockText(int64_t milliseconds);
// Hours and minutes of a sum, hours past 24 kept: 30 h 45 min -> "30:45".
QString TotalText(int64_t milliseconds);
// "dd/MM/yyyy" and the abbreviated Spanish day name: "02/06/2025 lun".
QString DayText(const QDate& day);
// "dd/MM/yyyy".
QString DateText(const QDate& day);
// "*INVALIDO* - " before the text when invalid.
QString MarkInvalid(const QString& text, bool invalid);

}  // namespace client::reports
