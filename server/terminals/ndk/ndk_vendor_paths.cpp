/*
 * Moves punches, clock readings and user names between a device and its vendor control. The
 * control is passed in by the caller, except in makeVendorControl, which creates one. Records and
 * names are handled one at a time, and InfoChanged follows each success, so a failure midway keeps
 * what was already done.
 */
#include "server/terminals/ndk/ndk_vendor_paths.h"

#include <charconv>

#include "server/terminals/multi_clock_controller.h"

namespace server::terminals::ndk {

// "COM12" gives 12, while "COM", "COM1x" or a number too large for int gives 1. The first three
// characters are skipped without being compared.
int comPortNumber(std::string_view comPort) {
    if (comPort.size() <= 3) return 1;
    const std::string_view digits = comPort.substr(3);
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return 1;
    return value;
}

bool postVendorRecords(TMultiClockDevice& device, platform::VendorClockControl& control,
                       bool newOnly) {
    const int machine = device.ClockNumber();
    platform::VendorRecord record;
    // The loop ends when the control delivers no further record, and that counts as success.
    while (newOnly ? control.nextNewRecord(machine, record) : control.nextRecord(machine, record)) {
        const protocol::CivilDateTime time{
            record.year, record.month, record.day, record.hour, record.minute, 0, 0};
        // An impossible date is logged and skipped there.
        if (!device.PostAccesses({TerminalPunch{time, record.enrollNumber}})) return false;
        device.InfoChanged(device.Now());
    }
    return true;
}

std::optional<protocol::DateTime> vendorClockValue(TMultiClockDevice& device,
                                                   platform::VendorClockControl& control,
                                                   bool withSeconds) {
    platform::VendorClock clock;
    if (!control.readClock(device.ClockNumber(), clock)) return std::nullopt;
    // Without the terminal's seconds the device's own are filled in: a reading of 10:15 taken when
    // Now is 10:20:42 becomes 10:15:42.
    const int second = withSeconds ? clock.second : device.Now().civil().second;
    protocol::DateTime value;
    if (!protocol::DateTime::tryFromCivil(
            {clock.year, clock.month, clock.day, clock.hour, clock.minute, second, 0}, value))
        return std::nullopt;
    return value;
}

// Column 0 is the number and column 1 the name. An empty table returns true, and the first refused
// write ends the loop.
bool writeVendorUserNames(TMultiClockDevice& device, platform::VendorClockControl& control,
                          int terminalCode, protocol::MemTable& users) {
    const int machine = device.ClockNumber();
    bool result = true;
    for (users.first(); result && !users.eof(); users.next()) {
        result = control.writeUserName(terminalCode, machine, static_cast<int>(users.asInteger(0)),
                                       users.asString(1));
        if (result) device.InfoChanged(device.Now());
    }
    return result;
}

std::unique_ptr<platform::VendorClockControl> makeVendorControl(TMultiClockDevice& device,
                                                                platform::VendorControlKind kind) {
    const TMultiClockController* controller = device.Controller();
    // A factory set in the controller's settings takes precedence; a device without a controller
    // gets the platform's control.
    if (controller && controller->Settings().vendorControls)
        return controller->Settings().vendorControls(kind);
    return platform::createVendorClockControl(kind);
}

}  // namespace server::terminals::ndk
