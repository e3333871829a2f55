#pragma once
// The UT rows of the table of terminal families: UT52 and UT610 (through
// the process's vendor controls) and UT1800 (punch files only).
// Pure function; any thread.

#include "server/terminals/clock_model_table.h"

namespace server::terminals::ut {

void addUtFamilies(ClockModelTable& table);

}  // namespace server::terminals::ut
