#pragma once
// The one-day sheet's pairing: one employee's punches of one day, in time
// order, become rows of up to four entry/exit pairs. Punches alternate entry
// and exit; a punch not more than the minimum distance after the last
// accepted one is skipped (the first never is); a fifth pair continues on a
// further row. The total, the sum of exit minus entry over the complete
// pairs, goes on the last row when it is not zero.
// Times are integer milliseconds throughout. Pure functions; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace server::staff {

struct DaySheetPunch {
    int64_t instantMs = 0;  // protocol::DateTime::milliseconds()
    char letter = 'A';      // the report's letter (attendance::punchTypeLetter)
};

struct DaySheetTime {
    int64_t timeOfDayMs = 0;
    char letter = 'A';
};

struct DaySheetRow {
    std::array<std::optional<DaySheetTime>, 4> entries;
    std::array<std::optional<DaySheetTime>, 4> exits;
    std::optional<int64_t> totalMs;  // the last row only, when not zero
};

inline constexpr int kDaySheetPairs = 4;

// At least one row, also without punches. `punches` in ascending time.
std::vector<DaySheetRow> pairDayPunches(const std::vector<DaySheetPunch>& punches,
                                        int64_t minimumDistanceMs);

}  // namespace server::staff
