#pragma once
// The attendance report as an Excel workbook (.xlsx, libxlsxwriter): for
// several employees a first sheet "RESUMEN" with one line of period totals
// each, then one sheet per employee with his header, his day rows in the
// columns of the window's day grid, the period's "Totales" and his
// observations. Dates are dates, times and sums are durations
// ("[h]:mm:ss"); an entry or exit text that carries a clock number is
// written as text.
//
// Sheet names: the employee's name trimmed, without the characters Excel
// refuses ([]:*?/\) and cut to 31 characters; a name already used (case
// does not matter, "RESUMEN" included) gets " (2)", " (3)", ...
// Pure data in, a file out; any thread.

#include <QString>
#include <functional>
#include <vector>

#include "client/reports/attendance_print.h"

namespace client::reports {

// The sheet name for an employee given the names already used (which it
// is added to).
QString AttendanceSheetName(const QString& employeeName, std::vector<QString>& used);

// Writes the workbook; false with the reason when it could not be written.
// withSummary: the "RESUMEN" sheet first (several employees). progress, when
// given, is called with the share done (0 to 100) after each employee.
bool WriteAttendanceWorkbook(const QString& fileName,
                             const std::vector<TAttendanceEmployee>& employees,
                             const TAttendancePeriod& period, bool withSummary, QString* error,
                             const std::function<void(int)>& progress = {});

}  // namespace client::reports
