#pragma once
// The rows the attendance computation reads for one employee and period
// (loaded from the company's database by the report objects, or built by
// hand in tests), and what it produces: the days of the period with their
// placed punches and values, the generated observation lines and the
// period totals.
// Ownership: the input owns its rows; the pointers in it (a punch's anomaly
// kind, a change's schedule kind, the own kind, the holidays) refer to
// catalogues the caller keeps alive while the computation and its result
// are used. A result refers to the input's punches and kinds the same way.
// Plain values; no threads of their own.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/staff/attendance/attendance_time.h"
#include "server/staff/attendance/schedule_kind.h"

namespace server::staff::attendance {

struct AnomalyKind {
    std::string uuid;
    std::string description;
    bool justified = false;
};

// A stored punch (EMPLOYEE_ACCESSES row of one of the employee's cards).
struct Punch {
    std::string uuid;
    Instant registered;
    int32_t cardNumber = 0;
    // CLOCK_NUMBER of the punch's terminal; none when no terminal has the
    // punch's clock number.
    std::optional<int32_t> clockNumber;
    const AnomalyKind* anomaly = nullptr;
    bool real = false;  // REAL_ACCESS "T": registered by a terminal
};

// How a punch came to be, shown as its letter in the report.
enum class PunchKind : uint8_t {
    Added = 0,     // "A": entered by hand
    Terminal = 1,  // "R": registered by a terminal
    Changed = 2,   // "M": not real but with a known terminal whose number is not 0
};
PunchKind punchKindOf(const Punch& punch);
// "R", "M" or "A".
const char* punchTypeLetter(PunchKind kind);

struct Furlough {
    std::string uuid;
    std::string description;
    Date start;
    Date end;  // inclusive
    const AnomalyKind* anomaly = nullptr;
};

struct Holiday {
    std::string uuid;
    std::string description;
    Date day;
};

// A dated schedule change; `kind` is none when its kind is not active.
struct ScheduleChange {
    std::string uuid;
    std::string subject;
    Date from;
    Date to;  // inclusive
    const ScheduleKind* kind = nullptr;
};

struct EmployeeAttendanceInput {
    const ScheduleKind* ownKind = nullptr;
    std::vector<ScheduleChange> changes;  // in DATE_FROM order
    std::vector<Furlough> furloughs;
    std::span<const Holiday> holidays;
    // From the day before the period to the second day after it, in
    // ascending registered instant.
    std::vector<Punch> punches;
};

// The report model (MODELO_REPORTE): 0 gives the early and late columns,
// 1 the excess column and caps normal time at the expected time; any
// other value neither.
inline constexpr int kEarlyLateModel = 0;
inline constexpr int kExcessModel = 1;

enum class PunchDirection : uint8_t { Undetermined = 0, Entry = 1, Exit = 2, Inside = 5 };

// A punch placed on a day: the instant the computation uses (the
// registered one, or a band's start or end when a tolerance snapped it),
// its direction and the index of its band in its schedule day (-1: none).
struct PlacedPunch {
    const Punch* punch = nullptr;
    Instant assigned;
    PunchDirection direction = PunchDirection::Undetermined;
    int band = -1;
};

// The values of one day, in whole seconds, never negative.
struct DayValues {
    Seconds worked{0};        // TOTAL_TOTAL
    Seconds leftEarly{0};     // TOTAL_PRESALHORA
    Seconds leftLate{0};      // TOTAL_POSSALHORA, with the overtime outside the bands
    Seconds arrivedLate{0};   // TOTAL_POSENTHORA
    Seconds arrivedEarly{0};  // TOTAL_PREENTHORA
    Seconds normal{0};        // TOTAL
    Seconds excess{0};        // TOTAL_EXCEDENTES (model 1)
    Seconds expected{0};      // the scheduled time (not reported)
    bool absent = true;
};

struct AttendanceDay {
    Date date;
    std::vector<PlacedPunch> punches;  // in the order they were placed
    DayValues values;
    bool hasBands = false;  // the date's schedule gives it at least one band
};

// A generated observation line (one per key and employee).
struct Observation {
    std::string key;
    Date date;
    int32_t colour = 0;  // red in the lowest byte, then green, then blue
    std::string text;    // shown as the observation's kind
    std::string detail;  // shown as the observation
};

struct PeriodTotals {
    Seconds arrivedLate{0};   // TPosEnt
    Seconds arrivedEarly{0};  // TPreEnt
    Seconds normal{0};        // TNormal
    Seconds worked{0};        // TTotal
    Seconds leftEarly{0};     // TPreSal
    Seconds excess{0};        // TExcedentes
    Seconds leftLate{0};      // TPosSal
    int absentDays = 0;
};

struct EmployeeAttendance {
    // The own schedule kind the days were computed with: the employee's,
    // or the kind of a single change that covers the whole period.
    const ScheduleKind* ownKind = nullptr;
    std::vector<AttendanceDay> days;  // every date of the period, in order
    std::vector<Observation> observations;
    PeriodTotals totals;
};

}  // namespace server::staff::attendance
