#pragma once
// The calendar of holiday definitions: a definition names its reference day
// and month and a mobility rule that moves the holiday, in a given year, to
// a weekday near that date. Computed with std::chrono's civil calendar
// (year_month_day, weekday); a move may cross into the neighbouring month
// or year. Pure functions; any thread.

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace server::staff {

enum class MobilityRule {
    Fixed,                  // "F": the reference date itself
    MondayBefore,           // "L": the Monday on or before it
    FridayBefore,           // "V": the Friday on or before it
    MondayAfter,            // "M": the Monday on or after it
    FridayAfter,            // "W": the Friday on or after it
    NearestMondayOrFriday,  // "C": the nearest Monday or Friday, back on a tie
};

// The rule of a MOVILITY_RULE text, compared exactly (case included): any
// text but "F", "L", "V", "M" and "W", an empty one too, is "C".
MobilityRule mobilityRuleOf(std::string_view letter);

// The day off of a reference date under a rule.
std::chrono::year_month_day moveHoliday(std::chrono::year_month_day reference, MobilityRule rule);

// The days off of one definition that fall in `year`, in date order: its
// reference date of that year moved by the rule, and those of the years
// before and after whose move crosses into `year`. A day off is counted in
// the calendar year where it falls, so each year's holidays are generated
// (and replaced) by that year's generation alone. Empty optional when day
// and month do not form a valid date in `year`, or `year` is outside
// 1..9999.
std::optional<std::vector<std::chrono::year_month_day>> holidaysInYear(int year, int month, int day,
                                                                       MobilityRule rule);

}  // namespace server::staff
