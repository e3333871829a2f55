#include "server/staff/attendance/punch_placement.h"

#include <optional>

namespace server::staff::attendance {
namespace {

using std::chrono::hours;

constexpr std::chrono::days kOneDay{1};

// Fixed margins around a band's start and end for a punch outside the
// flexibility margins.
constexpr Seconds kNearBoundary = Minutes{30};
// A punch with no band before this time of day may close the previous day.
constexpr Seconds kPreviousDayLimit = hours{4};

void addTo(DayBook& days, Date date, const PlacedPunch& punch) {
    AttendanceDay& day = days[date];
    day.date = date;
    day.punches.push_back(punch);
    day.values.absent = false;
}

// Direction and assigned instant of a punch at time `t` of date `date`
// that belongs to band `b`.
void classifyInBand(const Band& b, Date date, Seconds t, PlacedPunch& p) {
    const Seconds start = b.start;
    const Seconds end = b.end();
    if (start - b.flexBeforeEntry <= t && t <= start + b.flexAfterEntry) {
        p.direction = PunchDirection::Entry;
        p.assigned = at(date, start);
    } else if (end - b.flexBeforeExit <= t && t <= end + b.flexAfterExit) {
        p.direction = PunchDirection::Exit;
        p.assigned = at(date, end);
    } else if (start - kNearBoundary <= t && t <= start + kNearBoundary) {
        p.direction = PunchDirection::Entry;
    } else if (t < end - kNearBoundary) {
        p.direction = PunchDirection::Inside;
    } else if (t <= end + kNearBoundary) {
        p.direction = PunchDirection::Exit;
    } else {
        p.direction = PunchDirection::Inside;
    }
}

// The band of the date that takes a punch at time t: the last one whose
// flexible range holds t, else the last one whose search window holds it.
std::optional<int> bandOf(const DayBands& bands, Seconds t) {
    std::optional<int> found;
    for (int i = 0; i < static_cast<int>(bands.size()); ++i) {
        const Band& b = bands[i];
        if (b.start - b.flexBeforeEntry <= t && t <= b.end() + b.flexAfterExit) found = i;
    }
    if (found) return found;
    for (int i = 0; i < static_cast<int>(bands.size()); ++i) {
        const Band& b = bands[i];
        if (b.start - b.searchBefore <= t && t <= b.end() + b.searchAfter) found = i;
    }
    return found;
}

// The previous date's last band closes a night shift: an exit snapped to
// the band's end within its flexibility margins, else an exit at its own
// time within the search window. Every comparison is on the previous
// date's time line, where the punch lies at t + 24 hours: leaving at 01:00
// from a 22:00-06:00 band is leaving at 25:00, far before 30:00 minus the
// pre-exit tolerance, so it is not snapped to 06:00.
bool placeOnPreviousDay(const EmployeeCalendar& calendar, Date date, Seconds t, DayBook& days,
                        PlacedPunch p) {
    const Date previous = date - kOneDay;
    const DayBands& bands = calendar.bandsOfDate(previous);
    if (bands.empty()) return false;
    const int j = static_cast<int>(bands.size()) - 1;
    const Band& h = bands[j];
    const Seconds tPrevious = t + kDay;
    const Seconds end = h.end();
    p.band = j;
    p.direction = PunchDirection::Exit;
    if (end - h.flexBeforeExit <= tPrevious && tPrevious <= end + h.flexAfterExit) {
        p.assigned = at(previous, end);
        addTo(days, previous, p);
        return true;
    }
    if (tPrevious <= end + h.searchAfter) {
        addTo(days, previous, p);
        return true;
    }
    return false;
}

// The next date's first band opens early: an entry snapped to the band's
// start within its flexibility margin, else an entry at its own time
// within the search window (compared on the next date's time line, where
// the punch lies at t - 24 hours).
bool placeOnNextDay(const EmployeeCalendar& calendar, Date date, Seconds t, DayBook& days,
                    PlacedPunch p) {
    const Date next = date + kOneDay;
    const DayBands& bands = calendar.bandsOfDate(next);
    if (bands.empty()) return false;
    const Band& h = bands.front();
    const Seconds tNext = t - kDay;
    p.band = 0;
    p.direction = PunchDirection::Entry;
    if (h.start - h.flexBeforeEntry <= tNext) {
        p.assigned = at(next, h.start);
        addTo(days, next, p);
        return true;
    }
    if (h.start - h.searchBefore <= tNext) {
        addTo(days, next, p);
        return true;
    }
    return false;
}

bool takenAsOpen(PunchDirection d) {
    return d == PunchDirection::Undetermined || d == PunchDirection::Entry ||
           d == PunchDirection::Inside;
}

PlacedPunch unplaced(const Punch& punch) {
    PlacedPunch p;
    p.punch = &punch;
    p.assigned = punch.registered;
    return p;
}

// Punches of each date alternate entry and exit; punches within the
// minimum distance of the previous punch (kept or not) are left out.
void alternateByDate(const EmployeeCalendar& calendar, std::span<const Punch> punches,
                     DayBook& days) {
    std::optional<Instant> previous;
    for (const Punch& punch : punches) {
        const Date date = dateOf(punch.registered);
        const ScheduleKind* kind = calendar.scheduleOn(date);
        if (kind) {
            const Seconds distance = previous ? abs(punch.registered - *previous) : Seconds::max();
            previous = punch.registered;
            if (distance <= kind->minPunchDistance) continue;
        }
        addTo(days, date, unplaced(punch));
    }
    for (auto& [date, day] : days) {
        for (size_t i = 0; i < day.punches.size(); ++i) {
            day.punches[i].direction = i % 2 == 0 ? PunchDirection::Entry : PunchDirection::Exit;
        }
    }
}

}  // namespace

void classifyPunches(const EmployeeCalendar& calendar, std::span<const Punch> punches,
                     DayBook& days, ObservationLines& observations) {
    for (const Punch& punch : punches) {
        const Date date = dateOf(punch.registered);
        const Seconds t = timeOfDay(punch.registered);
        if (punch.anomaly) {
            observations.add(punch.anomaly->uuid, kWhite, "Anomalia " + formatHourMinute(t), date,
                             punch.anomaly->description);
        }
        PlacedPunch p = unplaced(punch);
        const DayBands& bands = calendar.bandsOfDate(date);
        if (const std::optional<int> i = bandOf(bands, t)) {
            p.band = *i;
            classifyInBand(bands[*i], date, t, p);
            addTo(days, date, p);
            continue;
        }
        if (placeOnPreviousDay(calendar, date, t, days, p)) continue;
        if (placeOnNextDay(calendar, date, t, days, p)) continue;
        const auto previous = days.find(date - kOneDay);
        const bool closesPrevious = t < kPreviousDayLimit && previous != days.end() &&
                                    !previous->second.punches.empty() &&
                                    takenAsOpen(previous->second.punches.back().direction);
        addTo(days, closesPrevious ? date - kOneDay : date, p);
    }
}

void dropClosePunches(const EmployeeCalendar& calendar, DayBook& days) {
    for (auto& [date, day] : days) {
        std::vector<PlacedPunch>& list = day.punches;
        for (size_t i = list.size() >= 2 ? list.size() - 1 : 0; i-- > 0;) {
            const ScheduleKind* kind = calendar.scheduleOn(dateOf(list[i].assigned));
            if (!kind) continue;
            if (abs(list[i].assigned - list[i + 1].assigned) >= kind->minPunchDistance) continue;
            const size_t dropped = list[i].direction == PunchDirection::Entry ? i + 1 : i;
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(dropped));
        }
    }
}

void repairDirections(DayBook& days) {
    for (auto& [date, day] : days) {
        std::optional<PunchDirection> state;
        for (PlacedPunch& p : day.punches) {
            if (p.direction == PunchDirection::Entry || p.direction == PunchDirection::Exit) {
                state = p.direction;
            } else if (state == PunchDirection::Entry) {
                p.direction = PunchDirection::Exit;
                state = PunchDirection::Exit;
            } else if (state == PunchDirection::Exit) {
                p.direction = PunchDirection::Entry;
                state = PunchDirection::Entry;
            }
        }
    }
}

DayBook placePunches(const EmployeeCalendar& calendar, std::span<const Punch> punches,
                     ObservationLines& observations) {
    DayBook days;
    if (calendar.ownKindAnalysed()) {
        classifyPunches(calendar, punches, days, observations);
        dropClosePunches(calendar, days);
        repairDirections(days);
    } else {
        alternateByDate(calendar, punches, days);
    }
    return days;
}

void keepPeriod(DayBook& days, Date first, Date last) {
    days.erase(days.begin(), days.lower_bound(first));
    days.erase(days.upper_bound(last), days.end());
}

}  // namespace server::staff::attendance
