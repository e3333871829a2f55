#pragma once
// The Optima family's row of a table of families: "OptimaP" and "OptimaA",
// transport kind Text, "4800;8;S;2;F;F" on a serial port and "U49152" on
// "TCP/IP". Tests give their own link options (ports, address-byte form,
// waits). Pure function; any thread.

#include "server/terminals/clock_model_table.h"
#include "server/terminals/optima/optima_device.h"

namespace server::terminals::optima {

void addOptimaFamilies(ClockModelTable& table, OptimaLinkOptions options = {});

}  // namespace server::terminals::optima
