/*
 * Turns dates and times of day into fixed-width text, bringing times into 0 to 86399 seconds
 * first.
 */
#include "server/staff/attendance/attendance_time.h"

#include <cstdio>

namespace server::staff::attendance {
namespace {

// Seconds of a time of day, whole days removed (negative values wrap too).
long long wrapped(Seconds value) {
    const long long day = kDay.count();
    // In C++ the remainder of a negative value is negative, hence the added day: -60 becomes
    // 86340, shown as 23:59:00, and 90000 becomes 3600, shown as 01:00:00.
    return ((value.count() % day) + day) % day;
}

}  // namespace

std::string formatDate(Date date) {
    const std::chrono::year_month_day ymd{date};
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
    return text;
}

char* formatTimeTo(char* out, Seconds timeOfDay) {
    const auto s = static_cast<unsigned>(wrapped(timeOfDay));
    // Holds for 0 to 99 only; after wrapping, the hours reach 23 at most.
    const auto twoDigits = [](char* p, unsigned n) {
        p[0] = static_cast<char>('0' + n / 10);
        p[1] = static_cast<char>('0' + n % 10);
    };
    twoDigits(out, s / 3600);
    out[2] = ':';
    twoDigits(out + 3, s / 60 % 60);
    out[5] = ':';
    twoDigits(out + 6, s % 60);
    return out + kTimeTextLength;
}

std::string formatTime(Seconds timeOfDay) {
    char text[kTimeTextLength];
    // The buffer has no terminating zero, so the string is built from its two ends.
    return std::string(text, formatTimeTo(text, timeOfDay));
}

std::string formatHourMinute(Seconds timeOfDay) {
    const long long s = wrapped(timeOfDay);
    char text[8];
    // Seconds are dropped, not rounded: 08:59:59 gives 08:59.
    std::snprintf(text, sizeof text, "%02lld:%02lld", s / 3600, s / 60 % 60);
    return text;
}

}  // namespace server::staff::attendance
