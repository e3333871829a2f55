#pragma once
// The Anviz families' rows of the table of families: A300, EP300 and TC550
// (binary frames over TCP 5010), and OA200 (text lines on a serial line or
// over the connections the terminals open to the server's listener).

#include "server/terminals/clock_model_table.h"

namespace server::terminals::anviz {

void addAnvizFamilies(ClockModelTable& table);

}  // namespace server::terminals::anviz
