#pragma once
// Builders for the attendance computation's tests: dates, times written as
// "hh:mm" (or "hh:mm:ss"), bands, schedule kinds and punches placed on a
// day relative to a base date ("+1 06:40" is 06:40 of the next day).

#include <gtest/gtest.h>

#include <charconv>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "server/staff/attendance/attendance_computation.h"

namespace server::staff::attendance::testing {

inline Date day(int y, unsigned m, unsigned d) {
    return Date{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
}

// 1 March 2024 is a Friday; 4 March a Monday.
inline const Date kFriday = day(2024, 3, 1);
inline const Date kSaturday = day(2024, 3, 2);
inline const Date kMonday = day(2024, 3, 4);

// "hh:mm" or "hh:mm:ss" (hours may pass 24); a leading "-" negates.
inline Seconds hm(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    long long parts[3] = {0, 0, 0};
    int n = 0;
    while (!text.empty() && n < 3) {
        const size_t colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        std::from_chars(part.data(), part.data() + part.size(), parts[n++]);
        text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    }
    const Seconds value{parts[0] * 3600 + parts[1] * 60 + parts[2]};
    return negative ? -value : value;
}

// "hh:mm" relative to the base date, with an optional "+N " or "-N " day
// offset in front.
inline Instant instantOn(Date base, std::string_view text) {
    int offset = 0;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        const size_t blank = text.find(' ');
        std::from_chars(text.data() + 1, text.data() + blank, offset);
        if (text.front() == '-') offset = -offset;
        text = text.substr(blank + 1);
    }
    return at(base + std::chrono::days{offset}, hm(text));
}

// A band from `start` to `end` ("22:00" to "30:00" for a night band), all
// four flexibility margins `flex` and both search margins `search`.
inline Band band(std::string_view start, std::string_view end, int flex = 0, int search = 60) {
    Band b;
    b.start = hm(start);
    b.duration = hm(end) - b.start;
    b.flexBeforeEntry = b.flexAfterEntry = b.flexBeforeExit = b.flexAfterExit = Minutes{flex};
    b.searchBefore = b.searchAfter = Minutes{search};
    return b;
}

// A weekly kind with the same bands Monday to Friday, none at the weekend.
inline ScheduleKind weekdays(std::vector<Band> bands, std::string uuid = "KIND-WEEK") {
    ScheduleKind kind;
    kind.uuid = std::move(uuid);
    kind.description = "Semanal";
    kind.kind = kWeeklyKind;
    for (int d = 1; d <= 5; ++d) {
        for (const Band& b : bands) kind.addBand(d, b);
    }
    return kind;
}

// Punches at texts relative to `base`, in the order given.
inline std::vector<Punch> punchesOn(Date base, const std::vector<std::string>& times) {
    std::vector<Punch> out;
    int serial = 0;
    for (const std::string& t : times) {
        Punch p;
        p.uuid = "P" + std::to_string(++serial);
        p.registered = instantOn(base, t);
        p.real = true;
        out.push_back(p);
    }
    return out;
}

// The text "hh:mm" (hours past 24 kept) of a duration, for messages.
inline std::string hhmm(Seconds value) {
    const long long s = value.count();
    char text[32];
    std::snprintf(text, sizeof text, "%s%02lld:%02lld", s < 0 ? "-" : "", std::llabs(s) / 3600,
                  std::llabs(s) / 60 % 60);
    return text;
}

inline const AttendanceDay& dayAt(const EmployeeAttendance& result, Date date) {
    for (const AttendanceDay& d : result.days) {
        if (d.date == date) return d;
    }
    static const AttendanceDay none;
    ADD_FAILURE() << "no day " << formatDate(date);
    return none;
}

}  // namespace server::staff::attendance::testing
