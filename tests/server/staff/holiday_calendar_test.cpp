// The mobility rules against dates worked out by hand, and the days off a
// definition gives in one calendar year.
#include "server/staff/holiday_calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::staff {
namespace {

using namespace std::chrono;

std::string text(year_month_day d) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
    return buffer;
}

TEST(HolidayCalendar, MobilityRulesMoveToTheDaysWorkedOutByHand) {
    struct Case {
        int y, m, d;
        const char* rule;
        const char* expected;
    };
    const Case cases[] = {
        // 1 May 2022 is a Sunday.
        {2022, 5, 1, "F", "2022-05-01"},
        {2022, 5, 1, "L", "2022-04-25"},
        {2022, 5, 1, "V", "2022-04-29"},
        {2022, 5, 1, "M", "2022-05-02"},
        {2022, 5, 1, "W", "2022-05-06"},
        {2022, 5, 1, "C", "2022-05-02"},
        // The rule is compared exactly: anything else is "C".
        {2022, 5, 1, "l", "2022-05-02"},
        {2022, 5, 1, "", "2022-05-02"},
        {2022, 5, 1, "X", "2022-05-02"},
        // Across a month and a year; on the target weekday nothing moves.
        {2024, 12, 31, "M", "2025-01-06"},  // Tuesday
        {2021, 4, 30, "W", "2021-04-30"},   // Friday
        {2026, 2, 28, "W", "2026-03-06"},   // Saturday
        {2024, 1, 1, "L", "2024-01-01"},    // Monday
        {2025, 1, 1, "V", "2024-12-27"},    // Wednesday
        // "C" by weekday: a Wednesday goes back to Monday.
        {2025, 7, 6, "C", "2025-07-07"},   // Sunday +1
        {2025, 7, 7, "C", "2025-07-07"},   // Monday
        {2025, 7, 8, "C", "2025-07-07"},   // Tuesday -1
        {2025, 7, 9, "C", "2025-07-07"},   // Wednesday -2
        {2025, 7, 10, "C", "2025-07-11"},  // Thursday +1
        {2025, 7, 11, "C", "2025-07-11"},  // Friday
        {2025, 7, 12, "C", "2025-07-11"},  // Saturday -1
        {2025, 4, 2, "C", "2025-03-31"},   // Wednesday, into March
    };
    for (const Case& c : cases) {
        const year_month_day reference{year{c.y}, month{static_cast<unsigned>(c.m)},
                                       day{static_cast<unsigned>(c.d)}};
        EXPECT_EQ(text(moveHoliday(reference, mobilityRuleOf(c.rule))), c.expected)
            << text(reference) << " " << c.rule;
    }
}

TEST(HolidayCalendar, AYearHoldsTheDaysOffThatFallInIt) {
    struct Case {
        int y, m, d;
        const char* rule;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {2025, 5, 25, "F", {"2025-05-25"}},
        // 31 December 2024 moves into 2025; 31 December 2025 into 2026.
        {2025, 12, 31, "M", {"2025-01-06"}},
        {2026, 12, 31, "M", {"2026-01-05"}},
        // 1 January 2025 moves back into 2024, 1 January 2026 into 2025.
        {2025, 1, 1, "L", {"2025-12-29"}},
        // Two days off in one year: 1 January 2024 and 1 January 2025's Monday.
        {2024, 1, 1, "L", {"2024-01-01", "2024-12-30"}},
        {2024, 2, 29, "F", {"2024-02-29"}},
    };
    for (const Case& c : cases) {
        const auto days = holidaysInYear(c.y, c.m, c.d, mobilityRuleOf(c.rule));
        ASSERT_TRUE(days.has_value()) << c.y << "/" << c.m << "/" << c.d;
        std::vector<std::string> got;
        for (const year_month_day& d : *days) got.push_back(text(d));
        EXPECT_EQ(got, c.expected) << c.y << "/" << c.m << "/" << c.d << " " << c.rule;
    }
    // A day and month that are no date of the year, and years out of range.
    struct Refused {
        int y, m, d;
    };
    const Refused refused[] = {{2025, 2, 29}, {2025, 4, 31}, {2025, 0, 10}, {2025, 13, 1},
                               {2025, 5, 0},  {2025, 5, -3}, {0, 1, 1},     {10000, 1, 1}};
    for (const Refused& r : refused)
        EXPECT_FALSE(holidaysInYear(r.y, r.m, r.d, MobilityRule::Fixed).has_value())
            << r.y << "/" << r.m << "/" << r.d;
}

}  // namespace
}  // namespace server::staff
