/*
 * Turns a date into a day number of a repeating cycle and looks up that day's bands, kept sorted
 * as they are added.
 */
#include "server/staff/attendance/schedule_kind.h"

#include <algorithm>

namespace server::staff::attendance {
namespace {

const DayBands kNoBands;

// 2 January 2000, a Sunday: day 7 of the weekly cycle.
constexpr Date kWeeklyBase{std::chrono::year{2000} / 1 / 2};

}  // namespace

void ScheduleKind::addBand(int dayNumber, const Band& band) {
    DayBands& bands = m_days[dayNumber];
    // Callers take front and back as the day's first and last band, so this order matters.
    const auto place = std::find_if(bands.begin(), bands.end(),
                                    [&](const Band& b) { return b.start >= band.start; });
    bands.insert(place, band);
}

const DayBands& ScheduleKind::dayBands(int dayNumber) const {
    const auto found = m_days.find(dayNumber);
    return found == m_days.end() ? kNoBands : found->second;
}

int ScheduleKind::dayNumberOf(Date date) const {
    Date base = kWeeklyBase;
    long long cycle = 7;
    if (kind != kWeeklyKind) {
        // Based one day early, so startDate itself has offset 1 and is day 1.
        base = startDate - std::chrono::days{1};
        cycle = durationInDays;
    }
    if (cycle <= 0) return 0;
    const long long offset = (date - base).count();
    // The % operator keeps a negative sign, hence the added cycle: with 7 days, offset -1 gives 6,
    // and offset 7 gives 0, returned as 7.
    const long long r = ((offset % cycle) + cycle) % cycle;
    return static_cast<int>(r == 0 ? cycle : r);
}

const DayBands& ScheduleKind::bandsOfDate(Date date) const {
    if (!analysed()) return kNoBands;
    const int day = dayNumberOf(date);
    return day == 0 ? kNoBands : dayBands(day);
}

}  // namespace server::staff::attendance
