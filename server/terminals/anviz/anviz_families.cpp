/*
 * Registers two rows in the table of clock models, each tying model names to a family name, a
 * factory that builds the driver for a clock number, and a transport kind.
 */
#include "server/terminals/anviz/anviz_families.h"

#include "server/terminals/anviz/anviz300_device.h"
#include "server/terminals/anviz/oa200_device.h"

namespace server::terminals::anviz {

void addAnvizFamilies(ClockModelTable& table) {
    // Three models share one driver class, so here they differ in name only.
    table.add({{"A300", "EP300", "TC550"},
               "TMultiClockDevice_Anviz300",
               [](int32_t n) { return std::make_unique<TMultiClockDevice_Anviz300>(n); },
               ClockTransportKind::Driver,
               "",
               "",
               {}});
    // On "TCP/IP" the terminal connects to the server's listener.
    table.add({{"OA200"},
               std::string(TMultiClockDevice_Anviz::kFamily),
               [](int32_t n) { return std::make_unique<TMultiClockDevice_Anviz>(n); },
               ClockTransportKind::Text,
               "9600;8;N;2;F;F",
               "T5010",
               {}});
}

}  // namespace server::terminals::anviz
