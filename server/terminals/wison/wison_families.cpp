#include "server/terminals/wison/wison_families.h"

#include "server/terminals/wison/wison_device.h"

namespace server::terminals::wison {

void addWisonFamilies(ClockModelTable& table) {
    // The driver speaks HTTP to the terminal's bridge itself.
    table.add({{"WISON"},
               "TMultiClockDevice_Wison",
               [](int32_t n) { return std::make_unique<TMultiClockDevice_Wison>(n); },
               ClockTransportKind::Driver,
               "",
               "",
               {}});
}

}  // namespace server::terminals::wison
