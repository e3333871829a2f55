/*
 * Checks DateTime through conversion between civil fields and a count of days, refusal of fields
 * that name no real moment, and formatting and parsing of text. Values are built with
 * tryFromCivil, which reports success and fills its output argument, so a value is used only after
 * that success is asserted.
 */
#include "protocol/date_time.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

TEST(DateTime, DayCountsAndCivilFields) {
    // Day 0 is 30 December 1899. Below zero the fraction still runs forward from midnight: -1.25
    // is day -1 plus a quarter day, 06:00 on the 29th, not 18:00 on the 28th.
    struct Case {
        double days;
        CivilDateTime civil;
    } cases[] = {
        {0, {1899, 12, 30, 0, 0, 0, 0}},       {45322, {2024, 1, 31, 0, 0, 0, 0}},
        {45322.5, {2024, 1, 31, 12, 0, 0, 0}}, {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
        {2, {1900, 1, 1, 0, 0, 0, 0}},         {60, {1900, 2, 28, 0, 0, 0, 0}},
        {61, {1900, 3, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        DateTime dt;
        ASSERT_TRUE(DateTime::tryFromCivil(c.civil, dt));
        EXPECT_EQ(dt, DateTime::fromDays(c.days)) << c.days;
        EXPECT_DOUBLE_EQ(dt.toDays(), c.days);
    }
    // The last millisecond of a day must survive the trip through a double; one step of rounding
    // error would give .998 or the next day.
    DateTime last;
    ASSERT_TRUE(DateTime::tryFromCivil({2024, 1, 31, 23, 59, 59, 999}, last));
    EXPECT_EQ(DateTime::fromDays(last.toDays()), last);
}

TEST(DateTime, RefusesImpossibleFields) {
    const CivilDateTime bad[] = {{2023, 2, 29},    {2024, 13, 1},       {2024, 4, 31},
                                 {2024, 1, 1, 24}, {2024, 1, 1, 0, 60}, {2024, 1, 1, 0, 0, 0, 1000},
                                 {0, 1, 1}};
    for (const CivilDateTime& c : bad) {
        DateTime dt;
        EXPECT_FALSE(DateTime::tryFromCivil(c, dt)) << c.year << "-" << c.month << "-" << c.day;
    }
    DateTime leap;
    EXPECT_TRUE(DateTime::tryFromCivil({2024, 2, 29}, leap));
}

TEST(DateTime, Formats) {
    DateTime dt;
    ASSERT_TRUE(DateTime::tryFromCivil({2024, 1, 31, 8, 5, 3, 7}, dt));
    EXPECT_EQ(dt.dayOfWeek(), 3);  // Wednesday
    EXPECT_EQ(formatDateTime("yyyy/mm/dd hh:nn:ss.zzz", dt), "2024/01/31 08:05:03.007");
    EXPECT_EQ(formatDateTime("d/m/yy h:n", dt), "31/1/24 8:5");
    EXPECT_EQ(formatDateTime("dddd mmmm", dt), "mi\xE9rcoles enero");
    // After hh, mm stands for minutes; in yyyy/mm/dd above it is the month.
    EXPECT_EQ(formatDateTime("hh:mm", dt), "08:05");
    EXPECT_EQ(dateTimeText(dt), "31/01/2024 08:05:03");
    EXPECT_EQ(dateTimeText(dt.date()), "31/01/2024");
    DateTime parsed;
    ASSERT_TRUE(parseDateTimeText("31/01/2024 08:05:03.007", parsed));
    EXPECT_EQ(parsed, dt);
    EXPECT_FALSE(parseDateTimeText("31/02/2024", parsed));
    EXPECT_FALSE(parseDateTimeText("2024-01-31", parsed));
}

}  // namespace
}  // namespace protocol
