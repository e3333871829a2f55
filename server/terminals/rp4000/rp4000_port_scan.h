#pragma once
// The search for the serial port an RP4000 terminal sits on: each port of
// the list in turn is opened at 4800 baud, 8 data bits, no parity, one stop
// bit, and sent the identify frame (S0030002FA); the first port where a
// terminal answers with its identity (a type-4 frame of length 05 whose
// data begin with 02) is the one. A line adapter that echoes what it is
// sent is read past; any other line (a pushed punch, noise) is skipped
// until the port's wait ends. Each port is closed either way.
//
// The search takes at most `wait` (plus the open) per port and ends after
// the last one; a port that cannot be opened counts as silent.
// Runs in the caller's thread; opens ports of its own, no lock taken.

#include <optional>
#include <string>
#include <vector>

#include "server/terminals/clock_transport.h"

namespace server::terminals::rp4000 {

// `ports` are device files or row port names ("COM1": see
// platform/serial_ports.h); answers the first whose terminal answered.
std::optional<std::string> FindRp4000Port(const std::vector<std::string>& ports,
                                          Milliseconds wait = Milliseconds(2000));

}  // namespace server::terminals::rp4000
