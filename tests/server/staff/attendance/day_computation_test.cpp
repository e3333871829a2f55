// The values of one day: each case is a row of punches in and day values
// out, on Monday 4 March 2024 of a weekly schedule (or of no schedule).
#include "server/staff/attendance/day_computation.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/server/staff/attendance/attendance_test_support.h"

namespace server::staff::attendance {
namespace {

using testing::band;
using testing::hhmm;
using testing::hm;
using testing::kMonday;

// Runs a table of punch cases through placement and day computation and compares the resulting day
// values with expected texts. For each case a weekly kind is built from the bands, changed by the
// case's options and handed to a calendar; the punches are placed on days, and the chosen day is
// then computed in the case's model. Placement must come first, because the computation works on
// the placed punches. A value that a case leaves out is expected to be zero or false, and is still
// checked, so an unexpected value elsewhere in the day also fails.
struct Expect {
    const char* worked = "00:00";
    const char* normal = "00:00";
    const char* leftLate = "00:00";
    const char* leftEarly = "00:00";
    const char* arrivedLate = "00:00";
    const char* arrivedEarly = "00:00";
    // Only the cases run in the excess model expect a value here; for the others the zero default
    // checks that no excess is reported.
    const char* excess = "00:00";
    // Stays 00:00 in the free-entry cases, the day off, the schedule that is not analysed and the
    // case without a kind.
    const char* expected = "00:00";
    bool absent = false;
};

// One row of the table. The field order matters: the rows are filled by position, and dayOffset
// stands last with a default so that only the day-off case has to give it.
struct DayCase {
    const char* name;
    std::vector<Band> bands;  // Monday to Friday; none: no schedule kind
    // Changes the kind after its bands were added; nullptr leaves an empty function, which the
    // test skips.
    std::function<void(ScheduleKind&)> options;
    // Taken in the order written, without sorting. A text may carry a day offset: "+5 09:00" is
    // 09:00 on Saturday 9 March.
    std::vector<std::string> punches;  // relative to Monday
    int model;
    Expect out;
    int dayOffset = 0;  // the computed day, in days after Monday
};

// With 10 minutes of tolerance 07:55, 12:02 and 12:58 count as 08:00, 12:00 and 13:00. 17:30 is
// past 17:10 and keeps its own time, but is still found by the 60-minute search, so the day gives
// 04:00 + 04:30 = 08:30.
const std::vector<Band> kTwoBands10 = {band("08:00", "12:00", 10, 60),
                                       band("13:00", "17:00", 10, 60)};
// The same bands without tolerance, used by the free-entry cases, where the span runs from 08:00
// to 17:00. Punches at 07:50 and 17:20 then give 09:30 worked, 10 minutes early and 20 late.
const std::vector<Band> kTwoBands0 = {band("08:00", "12:00", 0, 60), band("13:00", "17:00", 0, 60)};

// Must stay below the two band lists: the objects of one source file are initialised in order, and
// these rows copy the lists. The named values of Expect must also follow the order of its fields,
// or the table does not compile.
const std::vector<DayCase> kCases = {
    {"day shift: early and late punches snapped to the bands, overtime after the last",
     kTwoBands10,
     nullptr,
     {"07:55", "12:02", "12:58", "17:30"},
     kEarlyLateModel,
     {.worked = "08:30", .normal = "08:00", .leftLate = "00:30", .expected = "08:00"}},
    {"day shift: overtime below the minimum is not worked",
     kTwoBands10,
     [](ScheduleKind& k) { k.minLateDeparture = Minutes{60}; },
     {"07:55", "12:02", "12:58", "17:30"},
     kEarlyLateModel,
     {.worked = "08:00", .normal = "08:00", .expected = "08:00"}},
    {"day shift, excess model",
     kTwoBands10,
     nullptr,
     {"07:55", "12:02", "12:58", "17:30"},
     kExcessModel,
     {.worked = "08:30",
      .normal = "08:00",
      .leftLate = "00:30",
      .excess = "00:30",
      .expected = "08:00"}},
    {"day shift with late arrival and early leaving",
     kTwoBands10,
     nullptr,
     {"08:25", "12:00", "13:00", "16:20"},
     kEarlyLateModel,
     {.worked = "06:55",
      .normal = "06:55",
      .leftEarly = "00:40",
      .arrivedLate = "00:25",
      .expected = "08:00"}},
    {"late arrival and early leaving, excess model: normal is what was worked",
     kTwoBands10,
     nullptr,
     {"08:25", "12:00", "13:00", "16:20"},
     kExcessModel,
     {.worked = "06:55",
      .normal = "06:55",
      .leftEarly = "00:40",
      .arrivedLate = "00:25",
      .expected = "08:00"}},
    {"an inside punch becomes the exit of the open pair",
     {band("08:00", "12:00", 0, 60)},
     nullptr,
     {"08:00", "11:00"},
     kEarlyLateModel,
     {.worked = "03:00", .normal = "03:00", .leftEarly = "01:00", .expected = "04:00"}},
    {"a working day without punches is absent",
     kTwoBands10,
     nullptr,
     {},
     kEarlyLateModel,
     {.expected = "08:00", .absent = true}},
    {"absences not reported",
     kTwoBands10,
     [](ScheduleKind& k) { k.ignoreAbsences = true; },
     {},
     kEarlyLateModel,
     {.expected = "08:00"}},
    {"late arrivals and early departures not reported",
     kTwoBands10,
     [](ScheduleKind& k) { k.ignoreLateArrivals = k.ignoreEarlyDepartures = true; },
     {"08:25", "12:00", "13:00", "16:20"},
     kEarlyLateModel,
     {.worked = "06:55", .normal = "06:55", .expected = "08:00"}},
    {"normal time reduced every day",
     kTwoBands10,
     [](ScheduleKind& k) { k.subtractNormal = Minutes{30}; },
     {"07:55", "12:02", "12:58", "17:30"},
     kEarlyLateModel,
     {.worked = "08:00", .normal = "07:30", .leftLate = "00:30", .expected = "08:00"}},
    {"reduction larger than the normal time",
     {band("08:00", "08:20", 0, 60)},
     [](ScheduleKind& k) { k.subtractNormal = Minutes{30}; },
     {"08:00", "08:20"},
     kEarlyLateModel,
     {.expected = "00:20"}},
    {"not analysed: punches paired by position",
     kTwoBands10,
     [](ScheduleKind& k) { k.kind = kNotAnalysedKind; },
     {"08:00", "12:00", "13:00"},
     kEarlyLateModel,
     {.worked = "04:00"}},
    {"no schedule kind: punches paired by position",
     {},
     nullptr,
     {"08:10", "12:00", "13:07", "17:00"},
     kExcessModel,
     {.worked = "07:43", .excess = "07:43"}},
    {"day off in the schedule: everything is overtime",
     kTwoBands10,
     nullptr,
     {"+5 09:00", "+5 12:30"},
     kEarlyLateModel,
     {.worked = "03:30", .leftLate = "03:30"},
     5},
    {"free entry and exit: first to last punch against the whole span",
     kTwoBands0,
     [](ScheduleKind& k) { k.freeEntryExit = true; },
     {"07:50", "12:10", "12:50", "17:20"},
     kEarlyLateModel,
     {.worked = "09:30", .normal = "09:00", .leftLate = "00:20", .arrivedEarly = "00:10"}},
    {"free entry and exit with one band",
     {band("08:00", "16:00", 0, 60)},
     [](ScheduleKind& k) { k.freeEntryExit = true; },
     {"08:30", "16:00"},
     kEarlyLateModel,
     {.worked = "07:30", .normal = "07:30", .arrivedLate = "00:30"}},
    // A free-entry day has no expected time: the excess model counts all
    // of it as excess, as its rules say.
    {"free entry and exit, excess model",
     kTwoBands0,
     [](ScheduleKind& k) { k.freeEntryExit = true; },
     {"07:50", "17:20"},
     kExcessModel,
     {.worked = "09:30", .leftLate = "00:20", .arrivedEarly = "00:10", .excess = "09:30"}},

    // Mended: an exit before any entry never pairs with a later entry.
    {"an exit before any entry is left unpaired",
     kTwoBands10,
     nullptr,
     {"12:02", "12:58", "17:05"},
     kEarlyLateModel,
     {.worked = "04:00", .normal = "04:00", .arrivedLate = "05:00", .expected = "08:00"}},
    {"two exits then an entry give no negative time",
     kTwoBands10,
     nullptr,
     {"11:55", "12:05", "12:58"},
     kEarlyLateModel,
     {.leftEarly = "05:00", .arrivedLate = "05:00", .expected = "08:00"}},
    // Mended: a lone early entry below the minimum early arrival: nothing
    // was worked, nothing is taken away, and the late departure's cap
    // stops at zero.
    {"one early punch and a minimum early arrival",
     {band("08:00", "12:00", 10, 60)},
     [](ScheduleKind& k) { k.minEarlyArrival = Minutes{60}; },
     {"07:40"},
     kEarlyLateModel,
     {.expected = "04:00"}},
    {"one early punch without minimum",
     {band("08:00", "12:00", 10, 60)},
     nullptr,
     {"07:40"},
     kEarlyLateModel,
     {.arrivedEarly = "00:20", .expected = "04:00"}},
    // Settled: the minimum early arrival takes out only the early time that
    // was worked. Here the first entry is replaced by the next one, so the
    // 20 early minutes were never counted and the worked 04:00 stays.
    {"minimum early arrival on early time that was not worked",
     {band("08:00", "12:00", 10, 240)},
     [](ScheduleKind& k) { k.minEarlyArrival = Minutes{60}; },
     {"07:40", "07:55", "12:00"},
     kEarlyLateModel,
     {.worked = "04:00", .normal = "04:00", .expected = "04:00"}},
    {"minimum early arrival on early time that was worked",
     {band("08:00", "12:00", 10, 240)},
     [](ScheduleKind& k) { k.minEarlyArrival = Minutes{60}; },
     {"07:40", "12:00"},
     kEarlyLateModel,
     {.worked = "04:00", .normal = "04:00", .expected = "04:00"}},
    {"minimum late departure on a day with one late punch",
     kTwoBands10,
     [](ScheduleKind& k) { k.minLateDeparture = Minutes{60}; },
     {"17:25"},
     kEarlyLateModel,
     {.arrivedLate = "09:25", .expected = "08:00"}},
    {"minimum late departure on a free-entry day worked after the span",
     kTwoBands0,
     [](ScheduleKind& k) {
         k.freeEntryExit = true;
         // 18:30 is 90 minutes past the 17:00 end, which is below the minimum of 300, yet only 60
         // minutes lie between the two punches. Taking out all 90 would give -00:30; the case
         // expects 00:00.
         k.minLateDeparture = Minutes{300};
     },
     {"17:30", "18:30"},
     kEarlyLateModel,
     {.arrivedLate = "09:30"}},
};

// Compares whole minutes, since hhmm cuts the seconds off. A negative value keeps its sign in the
// text, so even -30 seconds reads "-00:00" and does not pass for zero. A mismatch does not stop
// the test, so the other values of the case are reported too.
void expectValue(const char* name, const char* field, Seconds actual, const char* wanted) {
    EXPECT_EQ(hhmm(actual), wanted) << name << ": " << field;
}

TEST(DayComputation, WorkedExamplesAndMendedFaults) {
    for (const DayCase& c : kCases) {
        ScheduleKind kind = testing::weekdays(c.bands);
        if (c.options) c.options(kind);
        // Has to live as long as the day book, whose placed punches point into this vector.
        const std::vector<Punch> punches = testing::punchesOn(kMonday, c.punches);
        // A case without bands gets a calendar with no kind at all, which is not the same as a
        // kind whose days have no bands.
        const EmployeeCalendar calendar(c.bands.empty() ? nullptr : &kind, {}, {}, {});
        ObservationLines lines;
        DayBook days = placePunches(calendar, punches, lines);
        const Date date = kMonday + std::chrono::days{c.dayOffset};
        // A day without punches may have no entry in the book. It is then computed from an empty
        // day that carries only its date, which is how the absence cases get their expected time.
        AttendanceDay day;
        day.date = date;
        if (auto found = days.find(date); found != days.end()) day = found->second;
        computeDay(calendar, day, c.model, lines);
        const DayValues& v = day.values;
        expectValue(c.name, "worked", v.worked, c.out.worked);
        expectValue(c.name, "normal", v.normal, c.out.normal);
        expectValue(c.name, "left late", v.leftLate, c.out.leftLate);
        expectValue(c.name, "left early", v.leftEarly, c.out.leftEarly);
        expectValue(c.name, "arrived late", v.arrivedLate, c.out.arrivedLate);
        expectValue(c.name, "arrived early", v.arrivedEarly, c.out.arrivedEarly);
        expectValue(c.name, "excess", v.excess, c.out.excess);
        expectValue(c.name, "expected", v.expected, c.out.expected);
        EXPECT_EQ(v.absent, c.out.absent) << c.name;
    }
}

}  // namespace
}  // namespace server::staff::attendance
