#pragma once
// The ZK family's row of the table of families.

#include "server/terminals/clock_model_table.h"

namespace server::terminals::zk {

void addZkFamilies(ClockModelTable& table);

}  // namespace server::terminals::zk
