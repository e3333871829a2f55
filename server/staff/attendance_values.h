#pragma once
// Conversions between the protocol's and the database's date-time values
// (protocol::DateTime, milliseconds from 30 December 1899) and the
// attendance computation's dates, instants and durations (whole days and
// seconds of local time). Pure functions; any thread.

#include <string>
#include <string_view>

#include "protocol/date_time.h"
#include "server/staff/attendance/attendance_time.h"

namespace server::staff {

attendance::Date attendanceDate(protocol::DateTime value);
// Sub-second parts are dropped.
attendance::Instant attendanceInstant(protocol::DateTime value);
// A TIME value (a time of day) as seconds.
attendance::Seconds attendanceTime(protocol::DateTime value);

protocol::DateTime dateTimeOf(attendance::Date date);
protocol::DateTime dateTimeOf(attendance::Instant instant);
// A duration as a date-time value: whole days included (24 hours is
// 31 December 1899 00:00).
protocol::DateTime durationValue(attendance::Seconds duration);
// A duration as a time of day: whole days dropped.
protocol::DateTime timeOfDayValue(attendance::Seconds duration);

// The length of the UUID columns (CHAR(22)).
inline constexpr size_t kUuidLength = 22;

// A CHAR key without the blanks that pad it.
std::string_view trimmedKey(std::string_view key);
// Whether a key from a request can equal a UUID column at all: a longer
// one cannot, and the database refuses to compare it (string truncation).
bool fitsUuidColumn(std::string_view key);

}  // namespace server::staff
