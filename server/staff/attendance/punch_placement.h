#pragma once
// Placement of an employee's punches on days. For an employee whose own
// schedule kind is analysed, each punch is matched to a band of its date
// (by the flexibility margins, then by the search window), or to the last
// band of the previous date (a night shift that ends after midnight), or
// to the first band of the next date (an entry shortly before midnight),
// and gets its direction and, within a tolerance, the band's start or end
// as its assigned instant; punches closer than the schedule's minimum
// distance are dropped from their day and undetermined directions repaired
// from their neighbours. For any other employee the punches of each date
// simply alternate entry and exit. A punch with an anomaly kind adds that
// kind's observation line.
// Pure functions; the result refers to the punches it was given.

#include <map>
#include <span>

#include "server/staff/attendance/employee_calendar.h"

namespace server::staff::attendance {

// The days that have punches, by date.
using DayBook = std::map<Date, AttendanceDay>;

// Places the punches (ascending registered instant) on days.
DayBook placePunches(const EmployeeCalendar& calendar, std::span<const Punch> punches,
                     ObservationLines& observations);

// The steps of placePunches, for the analysed case.
void classifyPunches(const EmployeeCalendar& calendar, std::span<const Punch> punches,
                     DayBook& days, ObservationLines& observations);
void dropClosePunches(const EmployeeCalendar& calendar, DayBook& days);
void repairDirections(DayBook& days);

// Removes the days before `first` and after `last`.
void keepPeriod(DayBook& days, Date first, Date last);

}  // namespace server::staff::attendance
