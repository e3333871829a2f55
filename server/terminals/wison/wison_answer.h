#pragma once
// The answers of the Varnolet USB bridge (an HTTP server beside the
// terminal, port 5006), decoded. A body is read as text lines counted from
// 0 (CR LF, LF or CR end a line; a last line without an end counts); the
// value of every verb is on line 3:
//
//   GetDate               "dd/mm/yyyy hh:nn:ss.zzz"
//   GetEventCount         the number of new events (not a number: 0)
//   GetEvents,
//   GetTotalEvents        one record per line from line 3 on; the last two
//                         lines are no records (records = lines - 5)
//   GeneralLogDataReaded  "OK" when the new events are now marked read
//
// A record line has fields separated by ';', counted from 1: field 3 is
// the card, field 7 the time "dd/mm/yyyy hh:nn:ss"; the rest is not used.
//
// Pure functions; any thread. The decoders raise EBridgeAnswer on an
// answer that does not hold what the verb promises.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/date_time.h"
#include "server/terminals/multi_clock_device.h"

namespace server::terminals::wison {

inline constexpr uint16_t kBridgePort = 5006;

class EBridgeAnswer : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::vector<std::string> bridgeLines(std::string_view body);

// Line 3 as a clock reading, milliseconds included. The digits are checked
// at their positions; the date itself is not (the caller converts it).
// Raises when a position does not hold a number.
protocol::CivilDateTime decodeBridgeClock(std::string_view body);

// Line 3 as the count of new events: 0 when it is not a number. Raises
// when the body has no line 3.
int64_t decodeBridgeEventCount(std::string_view body);

// Every record of an event list, in order. Raises when the body has fewer
// than five lines or when one record's card is not a number or its time is
// malformed: a list is taken whole or not at all. A time whose digits are
// in place but that is no date (31/02) is returned as read; PostAccess
// skips it.
std::vector<TerminalPunch> decodeBridgeEvents(std::string_view body);

// Whether line 3 of the mark answer is "OK".
bool decodeBridgeMarked(std::string_view body);

}  // namespace server::terminals::wison
