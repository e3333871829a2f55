/*
 * Adds one row per UT family to the table, each with a factory that makes a new driver for the
 * clock number it is given and passes its ownership on.
 */
#include "server/terminals/ut/ut_families.h"

#include "server/terminals/ut/ut_devices.h"

namespace server::terminals::ut {

void addUtFamilies(ClockModelTable& table) {
    // The class name as text and the class the lambda makes are independent: change both together.
    table.add({{"UT52"},
               "TMultiClockDevice_UT52",
               [](int32_t n) { return std::make_unique<TMultiClockDevice_UT52>(n); },
               ClockTransportKind::Driver,
               "",
               "",
               {}});
    table.add({{"UT610"},
               "TMultiClockDevice_UT610",
               [](int32_t n) { return std::make_unique<TMultiClockDevice_UT610>(n); },
               ClockTransportKind::Driver,
               "",
               "",
               {}});
    table.add({{"UT1800"},
               "TMultiClockDevice_UT1800",
               [](int32_t n) { return std::make_unique<TMultiClockDevice_UT1800>(n); },
               ClockTransportKind::Driver,
               "",
               "",
               {}});
}

}  // namespace server::terminals::ut
