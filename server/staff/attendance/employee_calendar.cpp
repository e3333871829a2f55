/*
 * Answers what applies on a date by scanning the given rows in order, where the first match wins.
 * Bands are looked up through scheduleOn, so a dated change replaces the own kind's bands too.
 * Observation lines are kept in the order they were added.
 */
#include "server/staff/attendance/employee_calendar.h"

#include <algorithm>

namespace server::staff::attendance {
namespace {

// Returned by reference when no kind applies, so it must outlive the call.
const DayBands kNoBands;

}  // namespace

EmployeeCalendar::EmployeeCalendar(const ScheduleKind* ownKind,
                                   std::span<const ScheduleChange> changes,
                                   std::span<const Furlough> furloughs,
                                   std::span<const Holiday> holidays)
    : m_ownKind(ownKind), m_changes(changes), m_furloughs(furloughs), m_holidays(holidays) {}

const ScheduleKind* EmployeeCalendar::scheduleOn(Date date) const {
    for (const ScheduleChange& change : m_changes) {
        // Returns even a null kind, so neither a later change nor the own kind steps in.
        if (change.from <= date && date <= change.to) return change.kind;
    }
    return m_ownKind;
}

const DayBands& EmployeeCalendar::bandsOfDate(Date date) const {
    const ScheduleKind* kind = scheduleOn(date);
    return kind ? kind->bandsOfDate(date) : kNoBands;
}

const Furlough* EmployeeCalendar::furloughOn(Date date) const {
    for (const Furlough& furlough : m_furloughs) {
        if (furlough.start <= date && date <= furlough.end) return &furlough;
    }
    return nullptr;
}

const Holiday* EmployeeCalendar::holidayOn(Date date) const {
    for (const Holiday& holiday : m_holidays) {
        if (holiday.day == date) return &holiday;
    }
    return nullptr;
}

void ObservationLines::add(std::string_view key, int32_t colour, std::string_view text, Date date,
                           std::string_view detail) {
    // A furlough of several days adds the same uuid on each computed day; only the first day's
    // line stays.
    const bool known = std::any_of(m_lines.begin(), m_lines.end(),
                                   [&](const Observation& line) { return line.key == key; });
    if (known) return;
    m_lines.push_back({std::string(key), date, colour, std::string(text), std::string(detail)});
}

}  // namespace server::staff::attendance
