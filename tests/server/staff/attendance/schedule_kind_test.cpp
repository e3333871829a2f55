// Schedule days of weekly and rotating kinds, band order, and the text
// forms of dates and times.
#include "server/staff/attendance/schedule_kind.h"

#include <gtest/gtest.h>

#include "tests/server/staff/attendance/attendance_test_support.h"

namespace server::staff::attendance {
namespace {

using testing::day;
using testing::hm;

// Checks how a schedule kind turns a date into a day number and finds that day's bands, then the
// text forms of dates and times. Weekly kinds number Monday 1 to Sunday 7; rotating ones count
// from their start date and begin again after their duration, also for dates before the start. The
// band tests rely on this numbering, since bands are stored per day number.
TEST(ScheduleKind, WeeklyAndRotatingDayNumbers) {
    ScheduleKind weekly;
    weekly.kind = kWeeklyKind;
    ScheduleKind rotating;
    rotating.kind = 2;
    rotating.startDate = day(2024, 3, 1);
    // 1 March 2023 lies 366 days before the start: 26 cycles of 14 days and 2 more, so it is two
    // places before day 1, which is day 13.
    rotating.durationInDays = 14;
    struct Case {
        const ScheduleKind* kind;
        Date date;
        int dayNumber;
    } cases[] = {
        {&weekly, day(2000, 1, 2), 7},     {&weekly, day(2000, 1, 3), 1},
        {&weekly, day(2024, 3, 3), 7},     {&weekly, day(2024, 3, 4), 1},
        {&weekly, day(1999, 12, 31), 5},   {&rotating, day(2024, 3, 1), 1},
        {&rotating, day(2024, 3, 14), 14}, {&rotating, day(2024, 3, 15), 1},
        {&rotating, day(2024, 2, 29), 14}, {&rotating, day(2023, 3, 1), 13},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.kind->dayNumberOf(c.date), c.dayNumber) << formatDate(c.date);
    }
}

TEST(ScheduleKind, BandsOfDateFollowTheCycleAndTheKind) {
    ScheduleKind kind;
    kind.kind = kWeeklyKind;
    kind.addBand(1, testing::band("08:00", "12:00"));
    EXPECT_EQ(kind.bandsOfDate(day(2024, 3, 4)).size(), 1u);   // Monday
    EXPECT_TRUE(kind.bandsOfDate(day(2024, 3, 5)).empty());    // Tuesday
    EXPECT_EQ(kind.bandsOfDate(day(2024, 2, 26)).size(), 1u);  // a Monday before
    // The bands stay stored; the kind alone hides them.
    kind.kind = kNotAnalysedKind;
    EXPECT_TRUE(kind.bandsOfDate(day(2024, 3, 4)).empty());
    // A rotating kind without days has no usable cycle: no bands anywhere.
    kind.kind = 2;
    // A cycle of zero days cannot be divided by, so the day number is 0, which has no bands.
    kind.durationInDays = 0;
    EXPECT_EQ(kind.dayNumberOf(day(2024, 3, 4)), 0);
    EXPECT_TRUE(kind.bandsOfDate(day(2024, 3, 4)).empty());
    kind.durationInDays = -3;
    EXPECT_TRUE(kind.bandsOfDate(day(2024, 3, 4)).empty());
}

TEST(ScheduleKind, BandsAreKeptInStartOrderLastAddedFirstAmongEqualStarts) {
    ScheduleKind kind;
    kind.kind = kWeeklyKind;
    Band a = testing::band("13:00", "17:00");
    Band b = testing::band("08:00", "12:00");
    Band c = testing::band("08:00", "10:00");
    kind.addBand(2, a);
    kind.addBand(2, b);
    kind.addBand(2, c);
    // c was added after b with the same 08:00 start, so it comes first.
    const DayBands& bands = kind.dayBands(2);
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_EQ(bands[0].end(), hm("10:00"));
    EXPECT_EQ(bands[1].end(), hm("12:00"));
    EXPECT_EQ(bands[2].start, hm("13:00"));
    EXPECT_TRUE(kind.dayBands(99).empty());
}

TEST(AttendanceTime, TextForms) {
    EXPECT_EQ(formatDate(day(2024, 3, 1)), "01/03/2024");
    EXPECT_EQ(formatTime(hm("07:55:12")), "07:55:12");
    // A time of day past midnight wraps: 30:40 less 24 hours is 06:40.
    EXPECT_EQ(formatTime(hm("30:40")), "06:40:00");
    EXPECT_EQ(formatHourMinute(hm("23:59:59")), "23:59");
    const Instant i = testing::instantOn(day(2024, 3, 1), "+1 06:40");
    EXPECT_EQ(dateOf(i), day(2024, 3, 2));
    EXPECT_EQ(timeOfDay(i), hm("06:40"));
}

}  // namespace
}  // namespace server::staff::attendance
