/*
 * Sets the two vendor-control drivers apart by nothing but the traits their constructors hand to
 * the common base, where the work is done.
 */
#include "server/terminals/ut/ut_devices.h"

namespace server::terminals::ut {

// The initializers must keep the order in which Traits declares its fields.
TMultiClockDevice_UT52::TMultiClockDevice_UT52(int32_t clockNumber)
    : TMultiClockDevice_UTControl(clockNumber, {.control = platform::VendorControlKind::FP_CLOCK,
                                                .name = "UT52",
                                                .setsReadMark = true,
                                                .downloadBanner = false,
                                                .infoAfterUsers = true}) {}

TMultiClockDevice_UT610::TMultiClockDevice_UT610(int32_t clockNumber)
    : TMultiClockDevice_UTControl(clockNumber, {.control = platform::VendorControlKind::SBXPC,
                                                .name = "UT610",
                                                .setsReadMark = false,
                                                .downloadBanner = true,
                                                .infoAfterUsers = false}) {}

// Throws where this class's other operations answer false, so callers must expect an exception;
// the table is not looked at.
bool TMultiClockDevice_UT1800::SetUserNames(protocol::MemTable&) {
    throw EUnsupportedTerminalOperation("Los relojes UT1800 no admiten nombres de usuario");
}

}  // namespace server::terminals::ut
