#pragma once
// A schedule kind as the attendance computation uses it: its time bands per
// schedule day, the rule that maps a date to a schedule day (weekly: Monday
// is day 1 and Sunday day 7; any other analysed kind: a cycle of
// `durationInDays` days whose first day is `startDate`), and the options
// the computation applies. A kind of type 0 ("Sin analizar") has no bands
// on any date. The other options of the stored kind (rounding, night time,
// maxima) take part in no result and are not carried here.
// Value type; const members may be used from any thread.

#include <map>
#include <string>
#include <vector>

#include "server/staff/attendance/attendance_time.h"

namespace server::staff::attendance {

// KIND of a schedule kind.
inline constexpr int kNotAnalysedKind = 0;
inline constexpr int kWeeklyKind = 1;

// A time band of a schedule day. The start is a time of that day; the end
// (start + duration) may pass midnight (a night band ends on the next
// day's line, above 24:00).
struct Band {
    Seconds start{0};
    Seconds duration{0};
    Minutes searchBefore{0};     // BUSQUEDA_PRE
    Minutes searchAfter{0};      // BUSQUEDA_POS
    Minutes flexBeforeEntry{0};  // FLEX_PREINGRESO
    Minutes flexAfterEntry{0};   // FLEX_POSINGRESO
    Minutes flexBeforeExit{0};   // FLEX_PREEGRESO
    Minutes flexAfterExit{0};    // FLEX_POSEGRESO

    Seconds end() const { return start + duration; }
};

// The bands of one schedule day, ordered by start.
using DayBands = std::vector<Band>;

struct ScheduleKind {
    std::string uuid;
    std::string description;
    int kind = kNotAnalysedKind;
    Date startDate{};  // first day of a rotating cycle
    int durationInDays = 0;
    bool freeEntryExit = false;          // LIBRE_INGRESO_EGRESO
    bool ignoreAbsences = false;         // ANUL_INASISTENCIAS
    bool ignoreLateArrivals = false;     // ANUL_LLEGADAS
    bool ignoreEarlyDepartures = false;  // ANUL_SALIDAS
    Minutes subtractNormal{0};           // RESTAR_NORMALES
    Minutes minEarlyArrival{0};          // EXTRA_MIN_PREHORA
    Minutes minLateDeparture{0};         // EXTRA_MIN_POSHORA
    Seconds minPunchDistance{0};         // DISTANCIA_MINIMA_FICHADAS

    bool analysed() const { return kind != kNotAnalysedKind; }

    // Adds a band to its schedule day, before the first band whose start is
    // not earlier than its own (of equal starts, the one added last comes
    // first).
    void addBand(int dayNumber, const Band& band);
    // The bands of a schedule day (empty when it has none).
    const DayBands& dayBands(int dayNumber) const;
    // The schedule day of a date: 1..7 (weekly) or 1..durationInDays; the
    // cycle also runs backwards before its start. 0 for a kind whose cycle
    // has no days (a rotating kind of zero or negative length).
    int dayNumberOf(Date date) const;
    // The bands of a date: empty for a kind of type 0 and for a kind
    // without a usable cycle.
    const DayBands& bandsOfDate(Date date) const;

  private:
    std::map<int, DayBands> m_days;
};

}  // namespace server::staff::attendance
