#pragma once
// The report's layout of a day's punches: rows of up to four entry/exit
// pairs. An entry opens the next pair; an exit closes the open pair, or
// opens a pair of its own when none is open (its entry slot stays empty);
// an undetermined or inside punch closes an open pair and otherwise opens
// one. A fifth pair continues on a new row of the same date, and every row
// but the last of a date is marked full.
// Pure function; the rows refer to the day's punches.

#include <array>
#include <vector>

#include "server/staff/attendance/attendance_model.h"

namespace server::staff::attendance {

inline constexpr int kPairsPerRow = 4;

struct DayRowLayout {
    std::array<const PlacedPunch*, kPairsPerRow> entries{};
    std::array<const PlacedPunch*, kPairsPerRow> exits{};
    bool full = false;  // followed by a continuation row of the same date
};

// At least one row, also for a day without punches.
std::vector<DayRowLayout> layoutDayRows(const std::vector<PlacedPunch>& punches);

}  // namespace server::staff::attendance
