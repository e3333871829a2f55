#pragma once
// The values of the days of a period and the period's totals, from the
// placed punches (punch_placement.h): expected, worked, normal, early and
// late arrival, early and late departure (with the overtime outside the
// bands), excess and absence, with furloughs, holidays and the options of
// the schedule kind applied; and the "Licencia" and "Feriado" lines.
//
// Every value is a whole number of seconds and never negative:
//  - a pair is an entry followed by an exit; an exit that comes before any
//    entry is left unpaired (it never pairs with a later entry), and a
//    pair whose exit lies before its entry counts nothing;
//  - the cap of the late departure stops at zero;
//  - the minimum early arrival and late departure (EXTRA_MIN_PREHORA,
//    EXTRA_MIN_POSHORA) take out of the worked time only what it holds of
//    that early or late time (the part of the worked pairs before the
//    first band's start, the worked time outside the bands), never time
//    that was not counted, such as an early arrival whose entry was never
//    paired;
//  - a value that the subtractions (RESTAR_NORMALES) would still push
//    below zero stays at zero.
// A free-entry day (LIBRE_INGRESO_EGRESO) has no expected time: its normal
// time is the overlap of its first-to-last punch span with the span from
// the first band's start to the last band's end; a holiday or a justified
// furlough on it credits no expected time (its worked time counts as late
// departure, its normal time is zero), and the excess model counts all of
// its worked time as excess. These rules apply to a day with a single band
// as to one with several.
// Pure functions.

#include "server/staff/attendance/punch_placement.h"

namespace server::staff::attendance {

// Computes one day (its punches placed, absent set when it has none).
void computeDay(const EmployeeCalendar& calendar, AttendanceDay& day, int reportModel,
                ObservationLines& observations);

// The day records of every date from first to last, in order (the placed
// days moved out of `days`, the others created absent), each computed.
std::vector<AttendanceDay> computeDays(const EmployeeCalendar& calendar, DayBook& days, Date first,
                                       Date last, int reportModel, ObservationLines& observations);

PeriodTotals sumDays(const std::vector<AttendanceDay>& days);

// "dd/mm/yyyy" of a one-day furlough, else "del dd/mm/yyyy al dd/mm/yyyy".
std::string formatFurloughPeriod(const Furlough& furlough);

}  // namespace server::staff::attendance
