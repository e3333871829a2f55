#pragma once
// The NDK terminals' paths through a vendor control (FK524PXN for NDK-20,
// NDK-60 and NDK-53; FP_CLOCK for NDK-18): download, clock read and set,
// user-name upload. A control that is missing or fails (as on Linux, where
// no vendor library exists) ends the operation with false. The caller
// holds the control's process-wide lock (platform/shared_vendor_controls.h).
//
// Threads: the device's operation thread.

#include <memory>
#include <optional>
#include <string_view>

#include "platform/vendor_clock_control.h"
#include "protocol/date_time.h"
#include "protocol/mem_table.h"
#include "server/terminals/multi_clock_device.h"

namespace server::terminals::ndk {

// The number after "COM" in a port name; 1 when there is none.
int comPortNumber(std::string_view comPort);

// Posts every record the control delivers (new ones, or all), each as a
// punch with second 0, and stops at the first one that cannot be stored:
// the records after it stay unread in the terminal. True when every record
// read was stored (or skipped for an impossible date).
bool postVendorRecords(TMultiClockDevice& device, platform::VendorClockControl& control,
                       bool newOnly);

// The terminal's clock from the control's outputs; nullopt when the read
// failed or the outputs make no date-time.
std::optional<protocol::DateTime> vendorClockValue(TMultiClockDevice& device,
                                                   platform::VendorClockControl& control,
                                                   bool withSeconds);

// Writes NUMBER and NAME of every row while the writes succeed; InfoChanged
// after each. The answer is the outcome of the last write.
bool writeVendorUserNames(TMultiClockDevice& device, platform::VendorClockControl& control,
                          int terminalCode, protocol::MemTable& users);

// A control of `kind` for one operation (TCP-mode user uploads): the
// controller's factory, or the platform's.
std::unique_ptr<platform::VendorClockControl> makeVendorControl(TMultiClockDevice& device,
                                                                platform::VendorControlKind kind);

}  // namespace server::terminals::ndk
