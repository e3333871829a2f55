#include "server/terminals/anviz/anviz_families.h"

#include "server/terminals/anviz/anviz300_device.h"

namespace server::terminals::anviz {

void addAnvizFamilies(ClockModelTable& table) {
    table.add({{"A300", "EP300", "TC550"},
               "TMultiClockDevice_Anviz300",
               [](int32_t n) { return std::make_unique<TMultiClockDevice_Anviz300>(n); },
               ClockTransportKind::Driver,
               "",
               "",
               {}});
}

}  // namespace server::terminals::anviz
