#pragma once
// The NDK rows of the table of terminal families: NDK-20 and NDK-60,
// NDK-53 (FK524PXN vendor control on serial ports) and NDK-18 (FP_CLOCK).
// Pure function; any thread.

#include "server/terminals/clock_model_table.h"

namespace server::terminals::ndk {

void addNdkFamilies(ClockModelTable& table);

}  // namespace server::terminals::ndk
