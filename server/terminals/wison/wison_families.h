#pragma once
// The Varnolet USB family's row of the table of families.

#include "server/terminals/clock_model_table.h"

namespace server::terminals::wison {

void addWisonFamilies(ClockModelTable& table);

}  // namespace server::terminals::wison
