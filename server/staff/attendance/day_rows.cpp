/*
 * Deals a day's punches into entry and exit slots in one pass, carrying only the current pair's
 * number and whether it is open.
 */
#include "server/staff/attendance/day_rows.h"

namespace server::staff::attendance {

std::vector<DayRowLayout> layoutDayRows(const std::vector<PlacedPunch>& punches) {
    std::vector<DayRowLayout> rows(1);
    int pair = 0;  // 1-based number of the current pair on the current row
    bool open = false;
    const auto advance = [&] {
        if (++pair > kPairsPerRow) {
            rows.back().full = true;
            rows.emplace_back();
            pair = 1;
        }
    };
    for (const PlacedPunch& p : punches) {
        const bool closes =
            p.direction == PunchDirection::Exit || (p.direction != PunchDirection::Entry && open);
        // Only a closing punch that finds a pair open stays on it, so two exits in a row take two
        // pairs.
        if (!(closes && open)) advance();
        (closes ? rows.back().exits : rows.back().entries)[pair - 1] = &p;
        open = !closes;
    }
    return rows;
}

}  // namespace server::staff::attendance
