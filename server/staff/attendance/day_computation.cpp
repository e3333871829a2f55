#include "server/staff/attendance/day_computation.h"

#include <algorithm>

namespace server::staff::attendance {
namespace {

constexpr Seconds kZero{0};

Seconds positive(Seconds value) {
    return std::max(value, kZero);
}

// Length of the part of [from, to] that lies inside [lower, upper].
Seconds overlap(Seconds from, Seconds to, Seconds lower, Seconds upper) {
    return positive(std::min(to, upper) - std::max(from, lower));
}

// Calls process(entry, exit) for each pair of the day's punches. An entry
// opens a pair (a second entry replaces the first), an exit closes it; an
// undetermined or inside punch closes an open pair and otherwise opens one.
// An exit with no open pair is left out: it never pairs with a later entry.
template <class Process>
void forEachPair(const std::vector<PlacedPunch>& punches, Process process) {
    const PlacedPunch* entry = nullptr;
    for (const PlacedPunch& p : punches) {
        const bool closes = p.direction == PunchDirection::Exit ||
                            (p.direction != PunchDirection::Entry && entry != nullptr);
        if (!closes) {
            entry = &p;
            continue;
        }
        if (entry) process(*entry, p);
        entry = nullptr;
    }
}

// Time of a placed punch on the line of the day's date (above 24:00 for an
// exit on the next calendar day).
Seconds lineTime(const PlacedPunch& p, Date date) {
    return p.assigned - Instant(date);
}

// Without bands and without an analysed own kind: punches paired by
// position, a last odd punch ignored.
void computeUnscheduled(const AttendanceDay& day, DayValues& v) {
    const auto& punches = day.punches;
    for (size_t k = 0; k + 1 < punches.size(); k += 2) {
        v.worked += positive(punches[k + 1].assigned - punches[k].assigned);
    }
}

// A day off in the schedule: every worked pair is overtime.
void computeDayOff(const AttendanceDay& day, DayValues& v) {
    forEachPair(day.punches, [&](const PlacedPunch& e, const PlacedPunch& x) {
        const Seconds span = positive(x.assigned - e.assigned);
        v.worked += span;
        v.leftLate += span;
    });
}

// A day with bands: answers the worked time before the first band's start
// from the first punch on (the early arrival that the worked time holds).
Seconds computeBanded(const AttendanceDay& day, const DayBands& bands, DayValues& v) {
    const auto& punches = day.punches;
    const auto firstIt = std::find_if(punches.begin(), punches.end(), [](const PlacedPunch& p) {
        return p.direction != PunchDirection::Exit;
    });
    const PlacedPunch& first = firstIt == punches.end() ? punches.front() : *firstIt;
    const auto lastIt = std::find_if(punches.rbegin(), punches.rend(), [](const PlacedPunch& p) {
        return p.direction != PunchDirection::Entry && p.band != -1;
    });
    const PlacedPunch& last = lastIt == punches.rend() ? punches.back() : *lastIt;
    const Seconds f = lineTime(first, day.date);
    const Seconds l = lineTime(last, day.date);
    const Seconds s0 = bands.front().start;
    const Seconds eN = bands.back().end();
    v.arrivedLate = f > s0 ? f - s0 : kZero;
    v.leftEarly = l < eN && &last != &first ? eN - l : kZero;
    v.arrivedEarly = f < s0 ? s0 - f : kZero;
    v.leftLate = l > eN ? l - eN : kZero;

    Seconds early{0};
    const int lastBand = static_cast<int>(bands.size()) - 1;
    forEachPair(punches, [&](const PlacedPunch& entry, const PlacedPunch& exit) {
        const Seconds e = lineTime(entry, day.date);
        const Seconds x = std::max(lineTime(exit, day.date), e);
        v.worked += x - e;
        if (f < s0) early += overlap(e, x, f, s0);
        bool inBand = false;
        for (int i = 0; i <= lastBand; ++i) {
            const Band& b = bands[i];
            if (!(e <= b.end() && b.start <= x)) continue;
            inBand = true;
            v.normal += overlap(e, x, b.start, b.end());
            if (i != lastBand && b.end() < x) v.leftLate += x - b.end();
            if (i != 0 && e < b.start) v.leftLate += b.start - e;
        }
        if (!inBand) v.leftLate += x - e;
    });
    v.leftLate = positive(std::min(v.leftLate, v.worked - v.arrivedEarly - v.normal));
    return early;
}

// A free-entry day: only the first and the last punch count, against the
// span from the first band's start to the last band's end. Answers the
// worked time before that start.
Seconds computeFreeEntry(const AttendanceDay& day, const DayBands& bands, DayValues& v) {
    const Seconds f = lineTime(day.punches.front(), day.date);
    const Seconds l = std::max(lineTime(day.punches.back(), day.date), f);
    const Seconds start = bands.front().start;
    const Seconds end = bands.back().end();
    v.arrivedLate = f > start ? f - start : kZero;
    v.leftEarly = l < end ? end - l : kZero;
    v.arrivedEarly = f < start ? start - f : kZero;
    v.leftLate = l > end ? l - end : kZero;
    v.worked = l - f;
    if (f <= end && start <= l) {
        v.normal = overlap(f, l, start, end);
    } else {
        v.leftLate += v.worked;
    }
    return f < start ? overlap(f, l, f, start) : kZero;
}

// Early arrival or late departure shorter than the kind's minimum is not
// counted: it leaves the worked time, as far as the worked time holds it.
void applyMinimumOvertime(const ScheduleKind& own, Seconds countedEarly, DayValues& v) {
    if (v.arrivedEarly < own.minEarlyArrival) {
        v.worked -= std::min(countedEarly, v.arrivedEarly);
        v.arrivedEarly = kZero;
        countedEarly = kZero;
    }
    if (v.leftLate < own.minLateDeparture) {
        const Seconds outsideBands = positive(v.worked - v.normal - countedEarly);
        v.worked -= std::min(v.leftLate, outsideBands);
        v.leftLate = kZero;
    }
}

void creditAsWorked(DayValues& v) {
    v.leftLate += v.worked;
    v.normal = v.expected;
    v.worked += v.expected;
    v.absent = false;
}

void applyFurloughOrHoliday(const EmployeeCalendar& calendar, Date date, DayValues& v,
                            ObservationLines& observations) {
    if (const Furlough* furlough = calendar.furloughOn(date)) {
        std::string detail = "(" + formatFurloughPeriod(*furlough) + ")";
        if (furlough->anomaly) detail = furlough->anomaly->description + " " + detail;
        observations.add(furlough->uuid, kWhite, "Licencia", date, detail);
        if (furlough->anomaly && furlough->anomaly->justified) creditAsWorked(v);
        return;
    }
    if (const Holiday* holiday = calendar.holidayOn(date)) {
        creditAsWorked(v);
        observations.add(holiday->uuid, kWhite, "Feriado", date, holiday->description);
    }
}

void applyOwnKindOptions(const ScheduleKind& own, DayValues& v) {
    if (own.ignoreAbsences) v.absent = false;
    if (own.ignoreLateArrivals) v.arrivedLate = kZero;
    if (own.ignoreEarlyDepartures) v.leftEarly = kZero;
    const Seconds subtract = own.subtractNormal;
    if (subtract >= v.normal) {
        v.worked -= v.normal;
        v.normal = kZero;
    } else {
        v.normal -= subtract;
        v.worked -= subtract;
    }
}

void applyReportModel(int reportModel, DayValues& v) {
    if (reportModel != kExcessModel) {
        v.excess = kZero;
        return;
    }
    if (v.worked < v.expected) {
        v.normal = v.worked;
        v.excess = kZero;
    } else {
        v.normal = v.expected;
        v.excess = v.worked - v.expected;
    }
}

void keepPositive(DayValues& v) {
    for (Seconds* value : {&v.worked, &v.leftEarly, &v.leftLate, &v.arrivedLate, &v.arrivedEarly,
                           &v.normal, &v.excess}) {
        *value = positive(*value);
    }
}

}  // namespace

std::string formatFurloughPeriod(const Furlough& furlough) {
    if (furlough.start == furlough.end) return formatDate(furlough.start);
    return "del " + formatDate(furlough.start) + " al " + formatDate(furlough.end);
}

void computeDay(const EmployeeCalendar& calendar, AttendanceDay& day, int reportModel,
                ObservationLines& observations) {
    DayValues& v = day.values;
    const DayBands& bands = calendar.bandsOfDate(day.date);
    const ScheduleKind* kind = calendar.scheduleOn(day.date);
    const bool freeEntry = kind && kind->freeEntryExit;
    day.hasBands = !bands.empty();
    v.expected = kZero;
    if (!freeEntry) {
        for (const Band& b : bands) v.expected += b.duration;
    }
    const ScheduleKind* own = calendar.ownKindAnalysed() ? calendar.ownKind() : nullptr;
    if (!day.punches.empty()) {
        Seconds countedEarly{0};
        if (bands.empty()) {
            if (own) {
                computeDayOff(day, v);
            } else {
                computeUnscheduled(day, v);
            }
        } else if (freeEntry) {
            countedEarly = computeFreeEntry(day, bands, v);
        } else {
            countedEarly = computeBanded(day, bands, v);
        }
        if (own) applyMinimumOvertime(*own, countedEarly, v);
    }
    applyFurloughOrHoliday(calendar, day.date, v, observations);
    if (own) applyOwnKindOptions(*own, v);
    applyReportModel(reportModel, v);
    keepPositive(v);
}

std::vector<AttendanceDay> computeDays(const EmployeeCalendar& calendar, DayBook& days, Date first,
                                       Date last, int reportModel, ObservationLines& observations) {
    std::vector<AttendanceDay> out;
    for (Date date = first; date <= last; date += std::chrono::days{1}) {
        AttendanceDay day;
        if (auto placed = days.find(date); placed != days.end()) {
            day = std::move(placed->second);
        } else {
            day.date = date;
        }
        computeDay(calendar, day, reportModel, observations);
        out.push_back(std::move(day));
    }
    return out;
}

PeriodTotals sumDays(const std::vector<AttendanceDay>& days) {
    PeriodTotals t;
    for (const AttendanceDay& day : days) {
        const DayValues& v = day.values;
        t.arrivedLate += v.arrivedLate;
        t.arrivedEarly += v.arrivedEarly;
        t.normal += v.normal;
        t.worked += v.worked;
        t.leftEarly += v.leftEarly;
        t.excess += v.excess;
        t.leftLate += v.leftLate;
        if (v.absent) ++t.absentDays;
    }
    return t;
}

}  // namespace server::staff::attendance
