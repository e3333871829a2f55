#pragma once
// Time values of the attendance computation. The company's clocks and its
// database keep local civil time without a zone, so dates are
// std::chrono::local_days and instants whole seconds of local time; a time
// of day or a duration is a whole number of seconds. Every boundary of the
// rules (a band's end plus 30 minutes, 04:00, the tolerances in minutes) is
// compared exactly on these integers; nothing goes through day fractions.
// Value types and pure functions; any thread.

#include <chrono>
#include <string>

namespace server::staff::attendance {

using Date = std::chrono::local_days;
using Instant = std::chrono::local_seconds;
using Seconds = std::chrono::seconds;
using Minutes = std::chrono::minutes;

inline constexpr Seconds kDay{86'400};

inline Date dateOf(Instant instant) {
    return std::chrono::floor<std::chrono::days>(instant);
}
// Seconds since the midnight that starts the instant's date.
inline Seconds timeOfDay(Instant instant) {
    return instant - dateOf(instant);
}
// Midnight of the date plus a time on that date's line (may pass 24:00).
inline Instant at(Date date, Seconds time) {
    return Instant(date) + time;
}

// "dd/mm/yyyy".
std::string formatDate(Date date);
// "hh:nn:ss" and "hh:nn" of a time of day (a value of 24 hours or more
// keeps only its time of day).
std::string formatTime(Seconds timeOfDay);
std::string formatHourMinute(Seconds timeOfDay);
// "hh:nn:ss" into the 8 bytes at `out` (no terminating zero), for writers
// of many times; answers the byte behind the text.
inline constexpr size_t kTimeTextLength = 8;
char* formatTimeTo(char* out, Seconds timeOfDay);

}  // namespace server::staff::attendance
