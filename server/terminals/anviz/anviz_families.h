#pragma once
// The Anviz families' rows of the table of families.

#include "server/terminals/clock_model_table.h"

namespace server::terminals::anviz {

void addAnvizFamilies(ClockModelTable& table);

}  // namespace server::terminals::anviz
