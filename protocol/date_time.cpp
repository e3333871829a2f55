/*
 * Converts millisecond instants to calendar fields, day-count doubles and Spanish text, and back.
 * Two day numberings meet here: the civil-date functions count from 1 January 1970, DateTime from
 * 30 December 1899, and kEpochOffsetDays bridges them. Calendar fields become an instant through
 * tryFromCivil, which checks their ranges; the text parser ends there too. In the other direction
 * civil() splits an instant, and the formatting functions work from its fields. Whole days round
 * toward the past, so an instant before the epoch still has a time of day that runs forward.
 */
#include "protocol/date_time.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace protocol {
namespace {

// Days from 1970-01-01 to 1899-12-30.
constexpr int64_t kEpochOffsetDays = -25569;

// Built-in division truncates toward zero; this rounds down, so -1 ms falls in day -1 and not in
// day 0.
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

constexpr std::string_view kMonths[] = {"enero",      "febrero", "marzo",     "abril",
                                        "mayo",       "junio",   "julio",     "agosto",
                                        "septiembre", "octubre", "noviembre", "diciembre"};
constexpr std::string_view kMonthsShort[] = {"ene", "feb", "mar", "abr", "may", "jun",
                                             "jul", "ago", "sep", "oct", "nov", "dic"};
// ISO-8859-1: \xE9 is é, \xE1 is á.
constexpr std::string_view kDays[] = {"lunes",
                                      "martes",
                                      "mi\xE9rcoles",
                                      "jueves",
                                      "viernes",
                                      "s\xE1"
                                      "bado",
                                      "domingo"};
// The literal for Saturday is split after \xE1 because b is a hex digit and would be taken into
// the escape.
constexpr std::string_view kDaysShort[] = {"lun",
                                           "mar",
                                           "mi\xE9",
                                           "jue",
                                           "vie",
                                           "s\xE1"
                                           "b",
                                           "dom"};

// The width counts digits only and is a minimum: -5 at width 2 gives -05, and 123 stays 123.
void appendNumber(std::string& out, int64_t v, int width) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (v < 0) out += '-';
    for (int i = static_cast<int>(digits.size()); i < width; ++i) out += '0';
    out += digits;
}

}  // namespace

int64_t daysFromCivil(int y, int m, int d) {
    // Howard Hinnant's days_from_civil.
    y -= m <= 2;
    // The year is counted from March, so the leap day comes last and month lengths follow one
    // formula. For 1 January 1970: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 *
    // 146097 + 135080 - 719468 gives 0.
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. On the last day of an era 146096 - 100 + 4 -
    // 1 = 145999 gives year 399; without the last term it would be 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March = 0, so 10 and 11 are January and February, which belong to the
    // next calendar year; hence the extra 1 below.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

bool isValidDate(int y, int m, int d) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    static constexpr int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int len = kLen[m - 1];
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) len = 29;
    return d <= len;
}

DateTime DateTime::fromDays(double days) {
    // NaN, infinities and counts beyond three million days become the zero DateTime, which also
    // keeps the integer cast and the product with kMsPerDay in range.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return DateTime();
    const double whole = std::trunc(days);
    const double frac = std::fabs(days - whole);
    // The fraction is added forward even for a negative count: -1.25 gives -86400000 + 21600000 =
    // -64800000 ms.
    return DateTime(static_cast<int64_t>(whole) * kMsPerDay +
                    static_cast<int64_t>(std::llround(frac * kMsPerDay)));
}

double DateTime::toDays() const {
    const int64_t d = floorDiv(m_ms, kMsPerDay);
    const int64_t t = m_ms - d * kMsPerDay;
    const double f = static_cast<double>(t) / kMsPerDay;
    // Mirrors fromDays: -64800000 ms splits into day -1 and 0.25, giving -1.25. A count of -0.25
    // comes back as 0.25, since both mean 06:00 on day 0.
    return d >= 0 ? static_cast<double>(d) + f : static_cast<double>(d) - f;
}

// Leaves out untouched on failure; fromDate then returns the zero DateTime.
bool DateTime::tryFromCivil(const CivilDateTime& c, DateTime& out) {
    if (!isValidDate(c.year, c.month, c.day)) return false;
    if (c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 ||
        c.second > 59 || c.millisecond < 0 || c.millisecond > 999)
        return false;
    const int64_t days = daysFromCivil(c.year, c.month, c.day) - kEpochOffsetDays;
    out = DateTime(days * kMsPerDay + ((c.hour * 60 + c.minute) * 60 + c.second) * int64_t{1000} +
                   c.millisecond);
    return true;
}

DateTime DateTime::fromDate(int year, int month, int day) {
    DateTime out;
    tryFromCivil(CivilDateTime{year, month, day, 0, 0, 0, 0}, out);
    return out;
}

DateTime DateTime::now() {
    using namespace std::chrono;
    const auto tp = system_clock::now();
    const std::time_t t = system_clock::to_time_t(tp);
    std::tm tm{};
    localtime_r(&t, &tm);
    const int ms = static_cast<int>(
        duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() % 1000);
    DateTime out;
    // A leap second reported as 60 is held at 59, since tryFromCivil would refuse it and the
    // result would be the zero DateTime.
    tryFromCivil({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec > 59 ? 59 : tm.tm_sec, ms < 0 ? 0 : ms},
                 out);
    return out;
}

DateTime DateTime::today() {
    return now().date();
}

int64_t DateTime::wholeDays() const {
    return floorDiv(m_ms, kMsPerDay);
}
// Lies in 0..86399999 before the epoch as well: -1 ms is day -1 with 86399999 ms.
int64_t DateTime::timeOfDayMs() const {
    return m_ms - wholeDays() * kMsPerDay;
}
DateTime DateTime::date() const {
    return DateTime(wholeDays() * kMsPerDay);
}

CivilDateTime DateTime::civil() const {
    CivilDateTime c;
    civilFromDays(wholeDays() + kEpochOffsetDays, c.year, c.month, c.day);
    int64_t t = timeOfDayMs();
    c.millisecond = static_cast<int>(t % 1000);
    t /= 1000;
    c.second = static_cast<int>(t % 60);
    t /= 60;
    c.minute = static_cast<int>(t % 60);
    c.hour = static_cast<int>(t / 60);
    return c;
}

// Day 0 gives 5 and so weekday 6. The second modulo lifts negative remainders: day -6 gives -1,
// then 6, and so 7, a Sunday.
int DateTime::dayOfWeek() const {
    // 1899-12-30 was a Saturday (ISO 6).
    const int64_t r = ((wholeDays() + 5) % 7 + 7) % 7;
    return static_cast<int>(r) + 1;
}

std::string_view spanishMonthName(int m) {
    return m >= 1 && m <= 12 ? kMonths[m - 1] : "";
}
std::string_view spanishMonthShortName(int m) {
    return m >= 1 && m <= 12 ? kMonthsShort[m - 1] : "";
}
std::string_view spanishDayName(int d) {
    return d >= 1 && d <= 7 ? kDays[d - 1] : "";
}
std::string_view spanishDayShortName(int d) {
    return d >= 1 && d <= 7 ? kDaysShort[d - 1] : "";
}

// Takes the pattern one run of the same letter at a time, ignoring case; the run's length picks
// the form.
std::string formatDateTime(std::string_view pattern, DateTime value) {
    const CivilDateTime c = value.civil();
    std::string out;
    // Set by an hour run and cleared by the other pattern letters but not by copied characters, so
    // the colon in hh:mm leaves mm meaning minutes.
    bool afterHour = false;
    size_t i = 0;
    while (i < pattern.size()) {
        const char ch = pattern[i];
        const char lower = (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
        size_t n = 1;
        while (i + n < pattern.size()) {
            char next = pattern[i + n];
            if (next >= 'A' && next <= 'Z') next = char(next - 'A' + 'a');
            if (next != lower) break;
            ++n;
        }
        switch (lower) {
            case 'd':
                if (n == 1)
                    appendNumber(out, c.day, 1);
                else if (n == 2)
                    appendNumber(out, c.day, 2);
                else if (n == 3)
                    out += spanishDayShortName(value.dayOfWeek());
                else if (n == 4)
                    out += spanishDayName(value.dayOfWeek());
                else
                    out += shortDateText(value);
                afterHour = false;
                break;
            case 'm':
                if (afterHour && n <= 2) {
                    appendNumber(out, c.minute, static_cast<int>(n));
                } else if (n <= 2) {
                    appendNumber(out, c.month, static_cast<int>(n));
                } else if (n == 3) {
                    out += spanishMonthShortName(c.month);
                } else {
                    out += spanishMonthName(c.month);
                }
                afterHour = false;
                break;
            case 'y':
                if (n <= 2)
                    appendNumber(out, c.year % 100, 2);
                else
                    appendNumber(out, c.year, 4);
                afterHour = false;
                break;
            case 'h':
                appendNumber(out, c.hour, n >= 2 ? 2 : 1);
                afterHour = true;
                break;
            case 'n':
                appendNumber(out, c.minute, n >= 2 ? 2 : 1);
                afterHour = false;
                break;
            case 's':
                appendNumber(out, c.second, n >= 2 ? 2 : 1);
                afterHour = false;
                break;
            case 'z':
                appendNumber(out, c.millisecond, n >= 3 ? 3 : 1);
                afterHour = false;
                break;
            default:
                out.append(n, ch);
                break;
        }
        i += n;
    }
    return out;
}

std::string shortDateText(DateTime value) {
    const CivilDateTime c = value.civil();
    std::string out;
    appendNumber(out, c.day, 2);
    out += '/';
    appendNumber(out, c.month, 2);
    out += '/';
    appendNumber(out, c.year, 4);
    return out;
}

std::string dateTimeText(DateTime value) {
    // Tests the exact time of day: half a second past midnight still prints 00:00:00.
    if (value.timeOfDayMs() == 0) return shortDateText(value);
    return shortDateText(value) + ' ' + formatDateTime("hh:nn:ss", value);
}

bool parseDateTimeText(std::string_view text, DateTime& out) {
    size_t i = 0;
    // Reads up to maxDigits digits at the shared position i and fails when there is none. Extra
    // digits stay unread, so a year 20245 is refused by the checks that follow.
    auto number = [&](int maxDigits, int& v) {
        size_t start = i;
        v = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && int(i - start) < maxDigits)
            v = v * 10 + (text[i++] - '0');
        return i > start;
    };
    auto expect = [&](char ch) {
        if (i < text.size() && text[i] == ch) {
            ++i;
            return true;
        }
        return false;
    };
    while (i < text.size() && text[i] == ' ') ++i;
    CivilDateTime c;
    if (!number(2, c.day) || !expect('/') || !number(2, c.month) || !expect('/') ||
        !number(4, c.year))
        return false;
    c.hour = c.minute = c.second = c.millisecond = 0;
    if (expect(' ')) {
        if (!number(2, c.hour) || !expect(':') || !number(2, c.minute)) return false;
        if (expect(':')) {
            if (!number(2, c.second)) return false;
            if (expect('.') && !number(3, c.millisecond)) return false;
        }
    }
    while (i < text.size() && text[i] == ' ') ++i;
    if (i != text.size()) return false;
    // Only the shape has been checked so far; 31/02/2024 gets here and is refused by its ranges.
    return DateTime::tryFromCivil(c, out);
}

}  // namespace protocol
