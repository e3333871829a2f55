// The one-day sheet's pairing, on punches given as times of one day.
#include "server/staff/day_sheet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace server::staff {
namespace {

// The LL suffix makes the product 64-bit; it is about 3.9 trillion milliseconds, far beyond a
// 32-bit int.
constexpr int64_t kDay = 45322LL * 86'400'000;  // 2024-01-31 00:00 from 1899-12-30
constexpr int64_t kMinute = 60'000;

// Milliseconds since midnight: hm(8, 1, 30) is 28,890 seconds, or 28,890,000.
int64_t hm(int h, int m, int s = 0) {
    return ((h * 60 + m) * 60 + s) * 1000LL;
}

// A row as text: "08:00R-12:00A 13:00R-" ... and "=total" when it has one.
std::string text(const DaySheetRow& row) {
    // Seconds are printed only when they are not zero, so most expected texts stay short while
    // 08:01:30 can still be told from 08:01.
    const auto time = [](const std::optional<DaySheetTime>& t) {
        if (!t) return std::string();
        const int64_t s = t->timeOfDayMs / 1000;
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%02d:%02d", int(s / 3600), int(s / 60 % 60));
        return std::string(buffer) + (s % 60 ? ":" + std::to_string(s % 60) : "") + t->letter;
    };
    std::string out;
    // Empty slots add nothing, but a pair with one side missing keeps its dash, so "08:00A-" means
    // an entry without an exit.
    for (int n = 0; n < kDaySheetPairs; ++n) {
        if (!row.entries[n] && !row.exits[n]) continue;
        if (!out.empty()) out += ' ';
        out += time(row.entries[n]) + "-" + time(row.exits[n]);
    }
    // A row without a total prints no "=" at all, which differs from a total of zero, "=0m". The
    // division drops any part of a minute.
    if (row.totalMs) out += "=" + std::to_string(*row.totalMs / kMinute) + "m";
    return out;
}

TEST(DaySheet, PairsPunchesInTimeOrder) {
    struct Case {
        const char* name;
        std::vector<int64_t> times;
        int64_t minimumDistance;
        std::vector<std::string> rows;
    };
    // With a one-minute distance, 08:01 is skipped after 08:00 because the gap must be larger than
    // the distance. 08:01:30 is then measured from 08:00, not from the skipped punch, so its 90
    // seconds make it the exit, shown as 1m. In the eleven-punch case the five closed pairs give 5
    // x 60 = 300 minutes, and 16:00 stays open.
    const Case cases[] = {
        {"no punches: one empty row", {}, 0, {""}},
        {"one pair", {hm(8, 0), hm(12, 0)}, 0, {"08:00A-12:00A=240m"}},
        {"a punch within the minimum distance is skipped",
         {hm(8, 0), hm(8, 0, 30), hm(12, 0)},
         kMinute,
         {"08:00A-12:00A=240m"}},
        {"exactly the distance apart is skipped too",
         {hm(8, 0), hm(8, 1), hm(12, 0)},
         kMinute,
         {"08:00A-12:00A=240m"}},
        {"the distance counts from the last punch taken",
         {hm(8, 0), hm(8, 1), hm(8, 1, 30), hm(12, 0)},
         kMinute,
         {"08:00A-08:01:30A 12:00A-=1m"}},
        {"an open entry does not count",
         {hm(8, 0), hm(12, 0), hm(13, 0)},
         0,
         {"08:00A-12:00A 13:00A-=240m"}},
        {"only an entry: no total", {hm(8, 0)}, 0, {"08:00A-"}},
        {"eleven punches: five pairs over two rows, the total on the last",
         {hm(6, 0), hm(7, 0), hm(8, 0), hm(9, 0), hm(10, 0), hm(11, 0), hm(12, 0), hm(13, 0),
          hm(14, 0), hm(15, 0), hm(16, 0)},
         0,
         {"06:00A-07:00A 08:00A-09:00A 10:00A-11:00A 12:00A-13:00A", "14:00A-15:00A 16:00A-=300m"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DaySheetPunch> punches;
        // Every punch has the letter 'A', since these cases vary only the times and the distance.
        for (int64_t t : c.times) punches.push_back({kDay + t, 'A'});
        std::vector<std::string> rows;
        for (const DaySheetRow& row : pairDayPunches(punches, c.minimumDistance))
            rows.push_back(text(row));
        // Whole lists are compared, so a missing or extra row fails as well as a wrong one.
        EXPECT_EQ(rows, c.rows);
    }
}

}  // namespace
}  // namespace server::staff
