/*
 * Fills the caller's model table with the NDK families, tying each group of model names to a class
 * name, a factory and a transport kind.
 */
#include "server/terminals/ndk/ndk_families.h"

#include "server/terminals/ndk/ndk18_device.h"
#include "server/terminals/ndk/ndk20_device.h"
#include "server/terminals/ndk/ndk53_device.h"

namespace server::terminals::ndk {

void addNdkFamilies(ClockModelTable& table) {
    // Both names share one driver, so a change to its class affects NDK-60 terminals too. The
    // factory hands ownership of the new device to its caller.
    table.add({{"NDK-20", "NDK-60"},
               "TMultiClockDevice_NDK20",
               [](int32_t n) { return std::make_unique<TMultiClockDevice_NDK20>(n); },
               ClockTransportKind::FK524PXN,
               "",
               "",
               {}});
    table.add({{"NDK-53"},
               "TMultiClockDevice_NDK53",
               [](int32_t n) { return std::make_unique<TMultiClockDevice_NDK53>(n); },
               ClockTransportKind::FK524PXN,
               "",
               "",
               {}});
    // Unlike the two rows above, this family goes through FP_CLOCK.
    table.add({{"NDK-18"},
               "TMultiClockDevice_NDK18",
               [](int32_t n) { return std::make_unique<TMultiClockDevice_NDK18>(n); },
               ClockTransportKind::FP_CLOCK,
               "",
               "",
               {}});
}

}  // namespace server::terminals::ndk
