/*
 * Turns a holiday definition into the actual days off of one calendar year. holidaysInYear checks
 * day and month against the wanted year, moves the reference dates of that year and its two
 * neighbours with moveHoliday, and keeps the results that land in the wanted year. No state is
 * kept between calls, and a date that cannot exist comes back as an empty optional.
 */
#include "server/staff/holiday_calendar.h"

#include <algorithm>

namespace server::staff {
namespace {

using namespace std::chrono;

constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;

std::optional<year_month_day> civilDate(int y, int m, int d) {
    // The range test comes before the unsigned casts because month and day hold only small values;
    // a number above 255 would be stored as something unspecified.
    if (y < kFirstYear || y > kLastYear || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(m)},
                              day{static_cast<unsigned>(d)}};
    if (!date.ok()) return std::nullopt;
    return date;
}

}  // namespace

MobilityRule mobilityRuleOf(std::string_view letter) {
    if (letter == "F") return MobilityRule::Fixed;
    if (letter == "L") return MobilityRule::MondayBefore;
    if (letter == "V") return MobilityRule::FridayBefore;
    if (letter == "M") return MobilityRule::MondayAfter;
    if (letter == "W") return MobilityRule::FridayAfter;
    return MobilityRule::NearestMondayOrFriday;
}

year_month_day moveHoliday(year_month_day reference, MobilityRule rule) {
    const sys_days date{reference};
    const weekday wd{date};
    // weekday differences count forward, 0..6 days.
    const days backToMonday = wd - Monday;
    const days backToFriday = wd - Friday;
    const days onToMonday = Monday - wd;
    const days onToFriday = Friday - wd;
    switch (rule) {
        case MobilityRule::Fixed:
            return reference;
        case MobilityRule::MondayBefore:
            return year_month_day{date - backToMonday};
        case MobilityRule::FridayBefore:
            return year_month_day{date - backToFriday};
        case MobilityRule::MondayAfter:
            return year_month_day{date + onToMonday};
        case MobilityRule::FridayAfter:
            return year_month_day{date + onToFriday};
        case MobilityRule::NearestMondayOrFriday:
            break;
    }
    // A Wednesday is 2 days from both Monday and Friday, so it goes back to Monday; a Saturday
    // goes back 1 day and a Sunday on 1 day.
    const days back = std::min(backToMonday, backToFriday);
    const days on = std::min(onToMonday, onToFriday);
    return year_month_day{on < back ? date + on : date - back};
}

std::optional<std::vector<year_month_day>> holidaysInYear(int y, int m, int d, MobilityRule rule) {
    if (!civilDate(y, m, d)) return std::nullopt;
    std::vector<year_month_day> found;
    // With 1 January and FridayBefore, 2020 gets no day and 2021 gets two: 1 January 2021, a
    // Friday, and 31 December 2021, moved back from Saturday 1 January 2022. At either end of the
    // year range civilDate drops the neighbour.
    for (int reference = y - 1; reference <= y + 1; ++reference) {
        // A neighbouring year's reference date that does not exist (29
        // February) has no day off to bring over.
        const std::optional<year_month_day> date = civilDate(reference, m, d);
        if (!date) continue;
        const year_month_day moved = moveHoliday(*date, rule);
        if (moved.year() == year{y}) found.push_back(moved);
    }
    return found;
}

}  // namespace server::staff
