/*
 * Runs the steps in a fixed order and passes one observation collector through them, so lines from
 * punch placement and day computation join those of the schedule changes.
 */
#include "server/staff/attendance/attendance_computation.h"

#include <span>

#include "server/staff/attendance/day_computation.h"
#include "server/staff/attendance/punch_placement.h"

namespace server::staff::attendance {
namespace {

// A change without an active kind still gives a line, starting at " del ".
std::string changeDetail(const ScheduleChange& change) {
    return (change.kind ? change.kind->description : std::string()) + " del " +
           formatDate(change.from) + " al " + formatDate(change.to) + " por " + change.subject;
}

}  // namespace

EmployeeAttendance computeAttendance(const EmployeeAttendanceInput& input, Date first, Date last,
                                     int reportModel) {
    EmployeeAttendance result;
    result.ownKind = input.ownKind;
    std::span<const ScheduleChange> changes = input.changes;
    // For 1 to 31 March, a change from 25 February to 31 March qualifies; one starting on 2 March
    // does not.
    if (changes.size() == 1 && changes.front().from <= first && last <= changes.front().to) {
        result.ownKind = changes.front().kind;
        changes = {};
    }
    ObservationLines observations;
    for (const ScheduleChange& change : changes) {
        observations.add(change.uuid, kYellow, "Cambio de Horario", first, changeDetail(change));
    }
    const EmployeeCalendar calendar(result.ownKind, changes, input.furloughs, input.holidays);
    DayBook days = placePunches(calendar, input.punches, observations);
    // Cut only after placement, because the input also holds punches from the days around the
    // period.
    keepPeriod(days, first, last);
    result.days = computeDays(calendar, days, first, last, reportModel, observations);
    result.totals = sumDays(result.days);
    // Taken last, since computeDays may still add lines.
    result.observations = observations.take();
    return result;
}

}  // namespace server::staff::attendance
