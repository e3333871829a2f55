#pragma once
// The server's table of terminal families: one row per driver folder under
// server/terminals/ (see clock_model_table.h). A new family adds its folder,
// its library in server/CMakeLists.txt linked here, and its row below.
// Pure function; any thread.

#include "server/terminals/clock_model_table.h"

namespace server::terminals {

ClockModelTable serverClockModelTable();

}  // namespace server::terminals
