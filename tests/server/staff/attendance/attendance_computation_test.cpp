// An employee's attendance over a period: schedule changes, holidays and
// furloughs inside the period, a night shift that belongs to the day it
// started, the days around the period, and a property test on random
// punches.
#include "server/staff/attendance/attendance_computation.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/server/staff/attendance/attendance_test_support.h"

namespace server::staff::attendance {
namespace {

using testing::band;
using testing::dayAt;
using testing::hhmm;
using testing::hm;
using testing::kFriday;
using testing::kMonday;
using testing::kSaturday;
using testing::punchesOn;

// kFriday and kSaturday come before kMonday, not after it. The texts expected further down print
// kWednesday as 06/03/2024 and kFriday plus seven days as 08/03/2024, which makes kFriday 1 March
// and kMonday 4 March. A period that starts on kMonday therefore has to end on kFriday plus seven
// days, while kSunday is the one that follows, 10 March.
const Date kTuesday = kMonday + std::chrono::days{1};
const Date kWednesday = kMonday + std::chrono::days{2};
const Date kThursday = kMonday + std::chrono::days{3};
const Date kSunday = kMonday + std::chrono::days{6};

TEST(AttendanceComputation, NightShiftFromFridayToSaturdayBelongsToFriday) {
    ScheduleKind kind;
    kind.kind = kWeeklyKind;
    // Band times count from midnight of the day the band starts on and may pass 24:00, so 30:00 is
    // 06:00 on Saturday. That is what lets one band on day 5 hold the whole shift.
    Band night = band("22:00", "30:00", 10, 60);
    // With no tolerance after the exit, the 40 minutes from 06:00 to 06:40 must show up as time
    // left late.
    night.flexAfterExit = Minutes{0};
    kind.addBand(5, night);
    EmployeeAttendanceInput input;
    input.ownKind = &kind;
    input.punches = punchesOn(kFriday, {"21:55", "+1 06:40"});
    const EmployeeAttendance result = computeAttendance(input, kFriday, kSaturday, kEarlyLateModel);
    ASSERT_EQ(result.days.size(), 2u);
    const AttendanceDay& friday = dayAt(result, kFriday);
    ASSERT_EQ(friday.punches.size(), 2u);
    // The entry at 21:55 is moved to the start of the band, so worked time runs from 22:00 to
    // 06:40, which is 08:40 and not 08:45. It splits into 08:00 normal and 00:40 left late.
    EXPECT_EQ(friday.punches[0].assigned, testing::instantOn(kFriday, "22:00"));
    EXPECT_EQ(friday.punches[1].direction, PunchDirection::Exit);
    EXPECT_EQ(hhmm(friday.values.worked), "08:40");
    EXPECT_EQ(hhmm(friday.values.normal), "08:00");
    EXPECT_EQ(hhmm(friday.values.leftLate), "00:40");
    EXPECT_EQ(hhmm(friday.values.expected), "08:00");
    EXPECT_TRUE(friday.hasBands);
    const AttendanceDay& saturday = dayAt(result, kSaturday);
    EXPECT_TRUE(saturday.punches.empty());
    // A day without bands or punches still reports absent, so hasBands is needed to tell a free
    // day from a missed one.
    EXPECT_TRUE(saturday.values.absent);
    EXPECT_FALSE(saturday.hasBands);
    EXPECT_EQ(hhmm(result.totals.worked), "08:40");
}

// The exit at 01:00 comes five hours before the band ends at 06:00. The three hours worked and the
// five left early add up to the eight hours of the band, and nothing is rounded up to the full
// shift.
TEST(AttendanceComputation, LeavingANightShiftEarlyCountsTheRealTime) {
    ScheduleKind kind;
    kind.kind = kWeeklyKind;
    Band night = band("22:00", "30:00", 10, 240);
    night.flexAfterExit = Minutes{30};
    kind.addBand(5, night);
    EmployeeAttendanceInput input;
    input.ownKind = &kind;
    input.punches = punchesOn(kFriday, {"22:00", "+1 01:00"});
    const EmployeeAttendance result = computeAttendance(input, kFriday, kFriday, kEarlyLateModel);
    const DayValues& v = dayAt(result, kFriday).values;
    EXPECT_EQ(hhmm(v.worked), "03:00");
    EXPECT_EQ(hhmm(v.normal), "03:00");
    EXPECT_EQ(hhmm(v.leftEarly), "05:00");
}

TEST(AttendanceComputation, PunchesAroundThePeriodAndDaysOutsideIt) {
    Band early = band("06:00", "14:00", 0, 60);
    // Eight hours of tolerance before 06:00 reach back to 22:00 on Sunday, so the punch at 23:00
    // is accepted as Monday's entry. The time still counts from 06:00: the result is 08:00, not
    // the 15 hours between the two punches.
    early.flexBeforeEntry = Minutes{480};
    const ScheduleKind kind = testing::weekdays({early});
    EmployeeAttendanceInput input;
    input.ownKind = &kind;
    // Sunday 23:00 opens Monday; Tuesday's punches lie outside the period.
    input.punches = punchesOn(kMonday, {"-1 23:00", "14:00", "+1 06:00", "+1 14:00"});
    // Both ends of the period are inclusive, so the same date twice means one day. If Tuesday's
    // punches leaked in, the total would be 16:00.
    const EmployeeAttendance result = computeAttendance(input, kMonday, kMonday, kEarlyLateModel);
    ASSERT_EQ(result.days.size(), 1u);
    EXPECT_EQ(hhmm(result.days[0].values.worked), "08:00");
    EXPECT_EQ(hhmm(result.totals.worked), "08:00");
    EXPECT_EQ(result.totals.absentDays, 0);
}

TEST(AttendanceComputation, HolidaysAndFurloughsInsideThePeriod) {
    const ScheduleKind kind =
        testing::weekdays({band("08:00", "12:00", 10, 60), band("13:00", "17:00", 10, 60)});
    const AnomalyKind illness{"ANOMALY-ILL", "Enfermedad", true};
    const AnomalyKind errand{"ANOMALY-ERR", "Tramite", false};
    // Each holiday tests a different case: one that is worked, one that a furlough covers, and one
    // on 10 March, after the period ends, which must leave no observation.
    const std::vector<Holiday> holidays = {{"HOLIDAY-1", "Carnaval", kMonday},
                                           {"HOLIDAY-2", "Feriado puente", kWednesday},
                                           {"HOLIDAY-3", "Fuera", kSunday}};
    EmployeeAttendanceInput input;
    input.ownKind = &kind;
    input.holidays = holidays;
    input.furloughs = {{"FURLOUGH-1", "", kWednesday, kThursday, &illness},
                       {"FURLOUGH-2", "", kFriday + std::chrono::days{7},
                        kFriday + std::chrono::days{7}, &errand}};
    // Monday is a holiday worked for two hours; nothing else is punched.
    input.punches = punchesOn(kMonday, {"08:00", "10:00"});
    const Date nextFriday = kFriday + std::chrono::days{7};
    const EmployeeAttendance result =
        computeAttendance(input, kMonday, nextFriday, kEarlyLateModel);
    ASSERT_EQ(result.days.size(), 5u);

    // A worked holiday: the hours worked are overtime, the expected hours normal.
    const DayValues& monday = dayAt(result, kMonday).values;
    // The two bands give eight expected hours, credited as normal because of the holiday. The two
    // hours punched come on top, as left late, so worked is 8 + 2 = 10 hours.
    EXPECT_EQ(hhmm(monday.normal), "08:00");
    EXPECT_EQ(hhmm(monday.worked), "10:00");
    EXPECT_EQ(hhmm(monday.leftLate), "02:00");
    EXPECT_FALSE(monday.absent);
    // A plain working day without punches.
    EXPECT_TRUE(dayAt(result, kTuesday).values.absent);
    // A justified furlough takes precedence over the holiday of that day.
    for (Date d : {kWednesday, kThursday}) {
        const DayValues& v = dayAt(result, d).values;
        EXPECT_EQ(hhmm(v.normal), "08:00") << formatDate(d);
        EXPECT_EQ(hhmm(v.worked), "08:00") << formatDate(d);
        EXPECT_FALSE(v.absent) << formatDate(d);
    }
    // An unjustified furlough changes nothing but adds its line.
    const DayValues& friday = dayAt(result, nextFriday).values;
    EXPECT_TRUE(friday.absent);
    EXPECT_EQ(friday.worked, Seconds{0});

    // Normal is 8 hours each for Monday, Wednesday and Thursday. Worked adds Monday's two extra
    // hours: 10 + 8 + 8 = 26. The absent days are Tuesday and Friday.
    EXPECT_EQ(hhmm(result.totals.normal), "24:00");
    EXPECT_EQ(hhmm(result.totals.worked), "26:00");
    EXPECT_EQ(result.totals.absentDays, 2);

    // Three lines, not four: Wednesday's holiday yields to the furlough and gets no line of its
    // own. A furlough gets one line, on its first date, however many days it lasts, and its text
    // shortens to a single date when start and end are equal.
    ASSERT_EQ(result.observations.size(), 3u);
    EXPECT_EQ(result.observations[0].text, "Feriado");
    EXPECT_EQ(result.observations[0].detail, "Carnaval");
    EXPECT_EQ(result.observations[0].date, kMonday);
    EXPECT_EQ(result.observations[1].text, "Licencia");
    EXPECT_EQ(result.observations[1].detail, "Enfermedad (del 06/03/2024 al 07/03/2024)");
    EXPECT_EQ(result.observations[1].date, kWednesday);
    EXPECT_EQ(result.observations[2].detail, "Tramite (08/03/2024)");
    EXPECT_EQ(result.observations[2].colour, 16777215);
}

// The bands add up to eight hours, but with free entry and exit the expected time is zero, so the
// holiday has nothing to credit. The day must still not count as absent, although it has no
// punches.
TEST(AttendanceComputation, HolidayOnAFreeEntryDayCreditsNoExpectedTime) {
    ScheduleKind kind = testing::weekdays({band("08:00", "12:00"), band("13:00", "17:00")});
    kind.freeEntryExit = true;
    const std::vector<Holiday> holidays = {{"HOLIDAY-1", "Carnaval", kMonday}};
    EmployeeAttendanceInput input;
    input.ownKind = &kind;
    input.holidays = holidays;
    const EmployeeAttendance result = computeAttendance(input, kMonday, kMonday, kEarlyLateModel);
    const DayValues& v = result.days.at(0).values;
    EXPECT_EQ(v.expected, Seconds{0});
    EXPECT_EQ(v.normal, Seconds{0});
    EXPECT_EQ(v.worked, Seconds{0});
    EXPECT_FALSE(v.absent);
}

TEST(AttendanceComputation, ScheduleChangesInsideThePeriod) {
    const ScheduleKind morning = testing::weekdays({band("08:00", "12:00", 0, 60)}, "K-MORNING");
    ScheduleKind afternoon = testing::weekdays({band("14:00", "18:00", 0, 60)}, "K-AFTERNOON");
    afternoon.description = "Tarde";
    EmployeeAttendanceInput input;
    input.ownKind = &morning;
    input.changes = {{"CHANGE-1", "Cobertura", kWednesday, kThursday, &afternoon},
                     {"CHANGE-2", "Sin tipo", kFriday + std::chrono::days{7},
                      kFriday + std::chrono::days{7}, nullptr}};
    // The prefixes are day offsets from kMonday: Tuesday is punched on the morning schedule and
    // Wednesday on the afternoon one. Thursday is left empty to show that a changed day can be
    // missed too.
    input.punches = punchesOn(kMonday, {"+1 08:00", "+1 12:00", "+2 14:00", "+2 18:00"});
    const Date nextFriday = kFriday + std::chrono::days{7};
    const EmployeeAttendance result =
        computeAttendance(input, kMonday, nextFriday, kEarlyLateModel);
    // The result hands back the caller's own pointer, so the schedule must outlive the use of the
    // result. Neither change covers the whole period, so the employee's schedule stays in place.
    EXPECT_EQ(result.ownKind, &morning);
    EXPECT_EQ(hhmm(dayAt(result, kTuesday).values.normal), "04:00");
    EXPECT_EQ(hhmm(dayAt(result, kWednesday).values.normal), "04:00");
    // Measured against the morning band, an entry at 14:00 would be six hours late; zero shows
    // that the changed band was used.
    EXPECT_EQ(hhmm(dayAt(result, kWednesday).values.arrivedLate), "00:00");
    EXPECT_TRUE(dayAt(result, kThursday).values.absent);
    EXPECT_TRUE(dayAt(result, kThursday).hasBands);
    // A change whose kind is not loaded leaves its dates without bands.
    EXPECT_FALSE(dayAt(result, nextFriday).hasBands);
    EXPECT_EQ(dayAt(result, nextFriday).values.expected, Seconds{0});
    ASSERT_EQ(result.observations.size(), 2u);
    EXPECT_EQ(result.observations[0].text, "Cambio de Horario");
    EXPECT_EQ(result.observations[0].detail, "Tarde del 06/03/2024 al 07/03/2024 por Cobertura");
    EXPECT_EQ(result.observations[0].colour, 65535);
    // Changes are dated on the first day of the period, not on the day they begin, unlike
    // furloughs.
    EXPECT_EQ(result.observations[0].date, kMonday);
    // Without a loaded kind the description is empty, which leaves the leading space. Both dates
    // are printed even when they are equal.
    EXPECT_EQ(result.observations[1].detail, " del 08/03/2024 al 08/03/2024 por Sin tipo");
    EXPECT_EQ(result.observations[1].date, kMonday);
}

TEST(AttendanceComputation, ASingleChangeOverTheWholePeriodBecomesTheOwnKind) {
    const ScheduleKind morning = testing::weekdays({band("08:00", "12:00", 0, 60)}, "K-MORNING");
    const ScheduleKind afternoon =
        testing::weekdays({band("14:00", "18:00", 0, 60)}, "K-AFTERNOON");
    EmployeeAttendanceInput input;
    input.ownKind = &morning;
    // The change runs from 1 to 10 March and so contains the whole period, 4 to 8 March. It then
    // replaces the own kind outright and is not reported as an observation.
    input.changes = {
        {"CHANGE-1", "Cobertura", kMonday - std::chrono::days{3}, kSunday, &afternoon}};
    input.punches = punchesOn(kMonday, {"14:00", "18:00"});
    const EmployeeAttendance result =
        computeAttendance(input, kMonday, kFriday + std::chrono::days{7}, kEarlyLateModel);
    EXPECT_EQ(result.ownKind, &afternoon);
    EXPECT_TRUE(result.observations.empty());
    EXPECT_EQ(hhmm(dayAt(result, kMonday).values.normal), "04:00");
}

// Random punches on random schedules: every value is a whole number of
// minutes (punches and bands lie on whole minutes) and never negative.
TEST(AttendanceComputation, RandomPunchesNeverGiveNegativeOrFractionalMinutes) {
    // The fixed seed repeats the same sequence on each execution, so the run number in a failure
    // message is enough to find the case again. Adding or moving a pick changes all the cases
    // after it.
    std::mt19937 random(20240301);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    constexpr int kRuns = 400;
    for (int run = 0; run < kRuns; ++run) {
        ScheduleKind kind;
        kind.kind = pick(0, 2);
        kind.startDate = kMonday - std::chrono::days{pick(0, 20)};
        kind.durationInDays = pick(1, 10);
        kind.freeEntryExit = pick(0, 3) == 0;
        kind.ignoreAbsences = pick(0, 1);
        kind.subtractNormal = Minutes{pick(0, 1) * pick(0, 120)};
        kind.minEarlyArrival = Minutes{pick(0, 90)};
        kind.minLateDeparture = Minutes{pick(0, 90)};
        kind.minPunchDistance = Minutes{pick(0, 5)};
        // Ten days of bands match the longest durationInDays, so no day of a cycle is left
        // undefined.
        for (int d = 1; d <= 10; ++d) {
            Seconds start = Minutes{pick(0, 20 * 60)};
            for (int bands = pick(0, 3); bands > 0; --bands) {
                Band b;
                b.start = start;
                b.duration = Minutes{pick(30, 10 * 60)};
                b.flexBeforeEntry = Minutes{pick(0, 60)};
                b.flexAfterEntry = Minutes{pick(0, 60)};
                b.flexBeforeExit = Minutes{pick(0, 60)};
                b.flexAfterExit = Minutes{pick(0, 60)};
                b.searchBefore = Minutes{pick(0, 240)};
                b.searchAfter = Minutes{pick(0, 240)};
                kind.addBand(d, b);
                // Each band starts at or after the end of the one before, so the bands of a day
                // never overlap each other. They can run well past midnight, though, and collide
                // with those of the following days: a first band from 20:00 lasting ten hours ends
                // at 30:00.
                start = b.end() + Minutes{pick(0, 120)};
            }
        }
        const AnomalyKind justified{"A1", "Justificada", true};
        const std::vector<Holiday> holidays = {
            {"H1", "Feriado", kMonday + std::chrono::days{pick(0, 9)}}};
        EmployeeAttendanceInput input;
        input.ownKind = pick(0, 5) == 0 ? nullptr : &kind;
        input.holidays = holidays;
        if (pick(0, 2) == 0) {
            // A furlough may start on the last day and end up to three days after the period.
            const Date start = kMonday + std::chrono::days{pick(0, 9)};
            input.furloughs.push_back({"F1", "", start, start + std::chrono::days{pick(0, 3)},
                                       pick(0, 1) ? &justified : nullptr});
        }
        Instant t = at(kMonday - std::chrono::days{1}, Minutes{pick(0, 24 * 60)});
        for (int n = pick(0, 40); n > 0; --n) {
            Punch p;
            p.uuid = "P" + std::to_string(n);
            p.registered = t;
            p.real = true;
            input.punches.push_back(p);
            // Punches stay in time order, but a step of zero yields two at the same instant. They
            // start on the day before the period and can run beyond its end.
            t += Minutes{pick(0, 16 * 60)};
        }
        const int model = pick(0, 2);
        const EmployeeAttendance result =
            computeAttendance(input, kMonday, kMonday + std::chrono::days{9}, model);
        // Each date gets its entry, even when the employee has no schedule or no punches.
        ASSERT_EQ(result.days.size(), 10u);
        for (const AttendanceDay& day : result.days) {
            const DayValues& v = day.values;
            for (Seconds value : {v.worked, v.normal, v.leftLate, v.leftEarly, v.arrivedLate,
                                  v.arrivedEarly, v.excess, v.expected}) {
                // A fatal assertion ends the test at the first bad value instead of repeating the
                // failure for the remaining runs.
                ASSERT_GE(value.count(), 0) << "run " << run << " " << formatDate(day.date);
                ASSERT_EQ(value.count() % 60, 0) << "run " << run << " " << formatDate(day.date);
            }
        }
        for (Seconds total : {result.totals.worked, result.totals.normal, result.totals.leftLate,
                              result.totals.excess}) {
            ASSERT_GE(total.count(), 0) << "run " << run;
        }
    }
}

}  // namespace
}  // namespace server::staff::attendance
