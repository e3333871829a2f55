#pragma once
// DateTime: a point in local civil time held as whole milliseconds from
// 30 December 1899 00:00, the epoch of the day counts that travel in datasets
// and typed values. Exact integer arithmetic inside; conversion to and from
// the day-count double happens only at the wire. Also the system's fixed
// date formats and the Spanish day and month names (no dependency on the
// machine's locale). Value type; thread-safe.

#include <cstdint>
#include <string>
#include <string_view>

namespace protocol {

struct CivilDateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class DateTime {
  public:
    static constexpr int64_t kMsPerDay = 86'400'000;

    constexpr DateTime() = default;
    static constexpr DateTime fromMilliseconds(int64_t ms) { return DateTime(ms); }
    // A day count with the time of day as fraction. As in the original
    // representation, a negative count keeps its time as the absolute
    // fraction: -1.25 is 29 December 1899 06:00.
    static DateTime fromDays(double days);
    // false when a field is out of range (month 13, 30 February, hour 24 ...).
    static bool tryFromCivil(const CivilDateTime& c, DateTime& out);
    static DateTime fromDate(int year, int month, int day);  // must be valid
    static DateTime now();                                   // local time
    static DateTime today();                                 // local date at midnight

    constexpr int64_t milliseconds() const { return m_ms; }
    double toDays() const;
    CivilDateTime civil() const;
    DateTime date() const;      // midnight of the same day
    int64_t wholeDays() const;  // days since the epoch, toward the past
    int64_t timeOfDayMs() const;
    bool isZero() const { return m_ms == 0; }
    // ISO weekday: 1 Monday .. 7 Sunday.
    int dayOfWeek() const;

    friend constexpr bool operator==(DateTime a, DateTime b) { return a.m_ms == b.m_ms; }
    friend constexpr auto operator<=>(DateTime a, DateTime b) { return a.m_ms <=> b.m_ms; }

  private:
    explicit constexpr DateTime(int64_t ms) : m_ms(ms) {}
    int64_t m_ms = 0;
};

// Days from 1 January 1970 for a proleptic Gregorian date, and back.
int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(int64_t days, int& year, int& month, int& day);
bool isValidDate(int year, int month, int day);

// Spanish names: month 1..12, ISO weekday 1 (lunes) .. 7 (domingo).
std::string_view spanishMonthName(int month);
std::string_view spanishMonthShortName(int month);
std::string_view spanishDayName(int isoWeekday);
std::string_view spanishDayShortName(int isoWeekday);

// Formats a date-time by a pattern of the original date-pattern letters:
// d dd ddd dddd ddddd (short date), m mm mmm mmmm, yy yyyy, h hh, n nn, s ss,
// z zzz; other characters are copied. "m" right after an hour letter means
// minutes. Names come out in ISO-8859-1 ("miércoles" with one byte for é).
std::string formatDateTime(std::string_view pattern, DateTime value);

// The system's fixed text forms: short date "dd/mm/yyyy", long time "hh:nn:ss",
// and the default date-time text (date, blank, time; time left out at midnight).
std::string shortDateText(DateTime value);
std::string dateTimeText(DateTime value);
// Reads the fixed forms back: "d/m/yyyy" with an optional " h:n[:s[.zzz]]".
bool parseDateTimeText(std::string_view text, DateTime& out);

}  // namespace protocol
