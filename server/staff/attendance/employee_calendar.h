#pragma once
// EmployeeCalendar: what applies to one employee on a date: the effective
// schedule kind (the first dated change that covers the date, else the
// employee's own kind), its bands, the furlough and the holiday of the
// date. ObservationLines: the observation lines the computation generates
// for the employee, at most one per key.
// The calendar refers to the rows it is given (it copies none of them);
// they must outlive it. One thread at a time.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/staff/attendance/attendance_model.h"

namespace server::staff::attendance {

class EmployeeCalendar {
  public:
    EmployeeCalendar(const ScheduleKind* ownKind, std::span<const ScheduleChange> changes,
                     std::span<const Furlough> furloughs, std::span<const Holiday> holidays);

    const ScheduleKind* ownKind() const { return m_ownKind; }
    // True when the own kind exists and is analysed (type other than 0).
    bool ownKindAnalysed() const { return m_ownKind && m_ownKind->analysed(); }
    // The kind of the first change (in DATE_FROM order) that covers the
    // date, else the own kind. A covering change whose kind is not loaded
    // gives none.
    const ScheduleKind* scheduleOn(Date date) const;
    // The bands of the date under scheduleOn(date); empty when there is no
    // kind or it is of type 0.
    const DayBands& bandsOfDate(Date date) const;
    const Furlough* furloughOn(Date date) const;
    const Holiday* holidayOn(Date date) const;

  private:
    const ScheduleKind* m_ownKind;
    std::span<const ScheduleChange> m_changes;
    std::span<const Furlough> m_furloughs;
    std::span<const Holiday> m_holidays;
};

// Colours of the generated lines.
inline constexpr int32_t kWhite = 16777215;
inline constexpr int32_t kYellow = 65535;

class ObservationLines {
  public:
    // Appends a line unless one with the same key exists.
    void add(std::string_view key, int32_t colour, std::string_view text, Date date,
             std::string_view detail);
    std::vector<Observation> take() { return std::move(m_lines); }
    const std::vector<Observation>& lines() const { return m_lines; }

  private:
    std::vector<Observation> m_lines;
};

}  // namespace server::staff::attendance
