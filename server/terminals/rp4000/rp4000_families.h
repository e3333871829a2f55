#pragma once
// The RP4000 family's row of the table of families, with its port scan
// over the machine's serial ports.

#include <functional>
#include <string>
#include <vector>

#include "server/terminals/clock_model_table.h"
#include "server/terminals/clock_transport.h"

namespace server::terminals::rp4000 {

// The ports the scan tries: the machine's serial ports by default; tests
// give their own pseudo-terminals (and a shorter wait per port).
using PortCandidates = std::function<std::vector<std::string>()>;

void addRp4000Families(ClockModelTable& table, PortCandidates candidates = {},
                       Milliseconds waitPerPort = Milliseconds(2000));

}  // namespace server::terminals::rp4000
