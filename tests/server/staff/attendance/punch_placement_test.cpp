// Placement of punches on days: the band a punch belongs to, its direction
// and snapped instant, night shifts that close on the previous day, early
// entries that open the next day, the 04:00 rule, close punches and the
// alternation of a schedule that is not analysed.
#include "server/staff/attendance/punch_placement.h"

#include <gtest/gtest.h>

#include "tests/server/staff/attendance/attendance_test_support.h"

namespace server::staff::attendance {
namespace {

using testing::band;
using testing::hm;
using testing::instantOn;
using testing::kFriday;
using testing::kMonday;
using testing::kSaturday;
using testing::punchesOn;

struct Placed {
    Date day;
    PunchDirection direction;
    Instant assigned;
};

// Places the punches (relative to `base`) with the kind as own kind.
DayBook place(const ScheduleKind& kind, Date base, const std::vector<std::string>& times,
              bool steps = true) {
    static std::vector<Punch> punches;  // the book refers to them
    punches = punchesOn(base, times);
    const EmployeeCalendar calendar(&kind, {}, {}, {});
    ObservationLines lines;
    if (steps) return placePunches(calendar, punches, lines);
    DayBook days;
    classifyPunches(calendar, punches, days, lines);
    return days;
}

std::vector<Placed> flatten(const DayBook& days) {
    std::vector<Placed> out;
    for (const auto& [date, day] : days) {
        for (const PlacedPunch& p : day.punches) out.push_back({date, p.direction, p.assigned});
    }
    return out;
}

ScheduleKind kindWithBand(int dayNumber, Band b) {
    ScheduleKind kind;
    kind.kind = kWeeklyKind;
    kind.addBand(dayNumber, b);
    return kind;
}

TEST(PunchPlacement, DirectionAndSnappingInsideOneBand) {
    Band b = band("08:00", "12:00", 10, 60);
    b.flexBeforeEntry = Minutes{15};
    const ScheduleKind kind = kindWithBand(1, b);
    const struct {
        const char* punch;
        PunchDirection direction;
        const char* assigned;
    } cases[] = {
        {"07:50", PunchDirection::Entry, "08:00"},   // within the entry tolerance: snapped
        {"08:08", PunchDirection::Entry, "08:00"},   //
        {"08:25", PunchDirection::Entry, "08:25"},   // within 30 minutes of the start
        {"10:00", PunchDirection::Inside, "10:00"},  //
        {"11:45", PunchDirection::Exit, "11:45"},    // within 30 minutes of the end
        {"11:55", PunchDirection::Exit, "12:00"},    // within the exit tolerance: snapped
        {"12:20", PunchDirection::Exit, "12:20"},    // found by the search window
        {"12:45", PunchDirection::Inside, "12:45"},  // past end + 30 minutes
    };
    for (const auto& c : cases) {
        const auto placed = flatten(place(kind, kMonday, {c.punch}, false));
        ASSERT_EQ(placed.size(), 1u) << c.punch;
        EXPECT_EQ(placed[0].day, kMonday) << c.punch;
        EXPECT_EQ(placed[0].direction, c.direction) << c.punch;
        EXPECT_EQ(placed[0].assigned, instantOn(kMonday, c.assigned)) << c.punch;
    }
}

TEST(PunchPlacement, TheLastBandWhoseToleranceHoldsThePunchWins) {
    ScheduleKind kind;
    kind.kind = kWeeklyKind;
    Band morning = band("08:00", "12:00");
    morning.flexAfterExit = Minutes{60};
    Band afternoon = band("13:00", "17:00");
    afternoon.flexBeforeEntry = Minutes{60};
    kind.addBand(1, morning);
    kind.addBand(1, afternoon);
    const DayBook days = place(kind, kMonday, {"12:30"}, false);
    const PlacedPunch& p = days.at(kMonday).punches.at(0);
    EXPECT_EQ(p.band, 1);
    EXPECT_EQ(p.direction, PunchDirection::Entry);
    EXPECT_EQ(p.assigned, instantOn(kMonday, "13:00"));
}

// A Friday night band 22:00-06:00, nothing on Saturday.
TEST(PunchPlacement, NightShiftClosesOnTheDayItStarted) {
    Band night = band("22:00", "30:00", 0, 240);
    night.flexAfterExit = Minutes{30};
    night.flexBeforeExit = Minutes{10};
    const ScheduleKind kind = kindWithBand(5, night);
    const struct {
        const char* punch;  // on Saturday
        const char* assigned;
    } cases[] = {
        {"05:58", "06:00"},  // within the exit tolerance: snapped to the band's end
        {"06:25", "06:00"},  //
        {"05:45", "05:45"},  // before end - 10 minutes: its own time
        // Leaving at 01:00 is leaving at 01:00, not at the band's end.
        {"01:00", "01:00"},
        {"00:00", "00:00"},
    };
    for (const auto& c : cases) {
        const auto placed = flatten(place(kind, kSaturday, {c.punch}, false));
        ASSERT_EQ(placed.size(), 1u) << c.punch;
        EXPECT_EQ(placed[0].day, kFriday) << c.punch;
        EXPECT_EQ(placed[0].direction, PunchDirection::Exit) << c.punch;
        EXPECT_EQ(placed[0].assigned, instantOn(kSaturday, c.assigned)) << c.punch;
    }
    // Without exit tolerance, the search window decides.
    night.flexAfterExit = Minutes{0};
    night.searchAfter = Minutes{60};
    const ScheduleKind strict = kindWithBand(5, night);
    auto placed = flatten(place(strict, kSaturday, {"06:40"}, false));
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].day, kFriday);
    EXPECT_EQ(placed[0].direction, PunchDirection::Exit);
    EXPECT_EQ(placed[0].assigned, instantOn(kSaturday, "06:40"));
    placed = flatten(place(strict, kSaturday, {"07:10"}, false));
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].day, kSaturday);
    EXPECT_EQ(placed[0].direction, PunchDirection::Undetermined);
}

TEST(PunchPlacement, AnEntryBeforeMidnightOpensTheNextDay) {
    Band early = band("06:00", "14:00", 0, 60);
    early.flexBeforeEntry = Minutes{480};
    const ScheduleKind kind = kindWithBand(1, early);
    auto placed = flatten(place(kind, kMonday, {"-1 23:00"}, false));
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].day, kMonday);
    EXPECT_EQ(placed[0].direction, PunchDirection::Entry);
    EXPECT_EQ(placed[0].assigned, instantOn(kMonday, "06:00"));
    // Within the search window only: an entry at its own time.
    early.flexBeforeEntry = Minutes{0};
    early.searchBefore = Minutes{420};
    const ScheduleKind searched = kindWithBand(1, early);
    placed = flatten(place(searched, kMonday, {"-1 23:30"}, false));
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].day, kMonday);
    EXPECT_EQ(placed[0].assigned, instantOn(kMonday, "-1 23:30"));
}

// Friday's only band 14:00-22:00; nothing on Saturday or Sunday.
TEST(PunchPlacement, BeforeFourAPunchWithoutBandJoinsAnOpenPreviousDay) {
    const ScheduleKind kind = kindWithBand(5, band("14:00", "22:00", 0, 60));
    const struct {
        const char* friday;    // Friday's last punch
        const char* saturday;  // the punch without a band
        Date expected;
    } cases[] = {
        {"21:00", "01:30", kFriday},    // Friday ends inside its band: open
        {"22:25", "01:30", kSaturday},  // Friday ends with an exit
        {"21:00", "04:00", kSaturday},  // 04:00 itself is not before 04:00
        {"21:00", "03:59", kFriday},    //
    };
    for (const auto& c : cases) {
        const DayBook days =
            place(kind, kFriday, {c.friday, std::string("+1 ") + c.saturday}, false);
        const auto placed = flatten(days);
        ASSERT_EQ(placed.size(), 2u);
        EXPECT_EQ(placed[1].day, c.expected) << c.friday << " " << c.saturday;
        EXPECT_EQ(placed[1].direction, PunchDirection::Undetermined);
    }
}

TEST(PunchPlacement, ClosePunchesKeepTheEntryOrTheLaterPunch) {
    ScheduleKind kind = kindWithBand(1, band("08:00", "12:00", 10, 60));
    kind.minPunchDistance = Minutes{2};
    DayBook days = place(kind, kMonday, {"08:00:00", "08:01:00", "12:00", "12:01"});
    const auto& punches = days.at(kMonday).punches;
    ASSERT_EQ(punches.size(), 2u);
    EXPECT_EQ(punches[0].punch->uuid, "P1");  // the entry stays, the next punch goes
    EXPECT_EQ(punches[1].punch->uuid, "P4");  // of two exits the later stays
}

TEST(PunchPlacement, UndeterminedPunchesTakeTheOtherDirection) {
    const ScheduleKind kind = kindWithBand(1, band("08:00", "12:00", 0, 60));
    // 08:00 entry, 10:00 and 10:30 inside: exit, then entry; 12:00 exit.
    DayBook days = place(kind, kMonday, {"08:00", "10:00", "10:30", "12:00"});
    const auto& punches = days.at(kMonday).punches;
    ASSERT_EQ(punches.size(), 4u);
    EXPECT_EQ(punches[1].direction, PunchDirection::Exit);
    EXPECT_EQ(punches[2].direction, PunchDirection::Entry);
    // An inside punch with nothing before it stays as it is.
    days = place(kind, kMonday, {"10:00", "12:00"});
    EXPECT_EQ(days.at(kMonday).punches[0].direction, PunchDirection::Inside);
}

TEST(PunchPlacement, NotAnalysedScheduleAlternatesPerDateAndSkipsClosePunches) {
    ScheduleKind kind;
    kind.kind = kNotAnalysedKind;
    kind.minPunchDistance = Minutes{2};
    kind.addBand(1, band("08:00", "12:00"));  // ignored
    const DayBook days =
        place(kind, kMonday, {"07:00", "07:01", "07:02:30", "12:00", "+1 01:00", "+1 02:00"});
    const auto& monday = days.at(kMonday).punches;
    // 07:01 is within 2 minutes of 07:00; 07:02:30 is 1.5 minutes after the
    // skipped 07:01 and is skipped too.
    ASSERT_EQ(monday.size(), 2u);
    EXPECT_EQ(monday[0].punch->uuid, "P1");
    EXPECT_EQ(monday[0].direction, PunchDirection::Entry);
    EXPECT_EQ(monday[1].punch->uuid, "P4");
    EXPECT_EQ(monday[1].direction, PunchDirection::Exit);
    const auto& tuesday = days.at(kMonday + std::chrono::days{1}).punches;
    ASSERT_EQ(tuesday.size(), 2u);
    EXPECT_EQ(tuesday[0].direction, PunchDirection::Entry);
    EXPECT_EQ(tuesday[0].assigned, tuesday[0].punch->registered);
}

TEST(PunchPlacement, AnAnomalyKindGivesOneLinePerKind) {
    const ScheduleKind kind = kindWithBand(1, band("08:00", "12:00", 0, 60));
    AnomalyKind errand{"ANOMALY-1", "Tramite", false};
    std::vector<Punch> punches = punchesOn(kMonday, {"08:05", "11:10"});
    punches[0].anomaly = &errand;
    punches[1].anomaly = &errand;
    const EmployeeCalendar calendar(&kind, {}, {}, {});
    ObservationLines lines;
    placePunches(calendar, punches, lines);
    ASSERT_EQ(lines.lines().size(), 1u);
    EXPECT_EQ(lines.lines()[0].text, "Anomalia 08:05");
    EXPECT_EQ(lines.lines()[0].detail, "Tramite");
    EXPECT_EQ(lines.lines()[0].colour, kWhite);
    EXPECT_EQ(lines.lines()[0].date, kMonday);
}

}  // namespace
}  // namespace server::staff::attendance
