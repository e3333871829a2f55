#pragma once
// The attendance of one employee over a period, from the rows loaded for
// it: the schedule changes give their "Cambio de Horario" lines (a single
// change that covers the whole period becomes the employee's own kind
// instead, without a line), the punches are placed on days
// (punch_placement.h), and every date of the period is computed with the
// period's totals (day_computation.h).
// The result refers to the input's punches and kinds: keep the input (and
// the catalogues it points into) alive while the result is used.
// Pure function; any thread.

#include "server/staff/attendance/attendance_model.h"

namespace server::staff::attendance {

EmployeeAttendance computeAttendance(const EmployeeAttendanceInput& input, Date first, Date last,
                                     int reportModel);

}  // namespace server::staff::attendance
