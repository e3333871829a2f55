/*
 * Drives a terminal by one of two routes, chosen by isTcpMode at each operation: a TNDK18 client
 * over a link made for that call, or the connection's FP_CLOCK control under the vendor control
 * lock. Over TCP the work sits between Disable and Enable. A download asks for a count first,
 * fetches punches only when there are some, and passes them on to be stored; its result covers
 * both reading and storing.
 */
#include "server/terminals/ndk/ndk18_device.h"

#include <exception>

#include "platform/shared_vendor_controls.h"
#include "protocol/debug_log.h"
#include "server/terminals/ndk/ndk_download.h"
#include "server/terminals/ndk/ndk_vendor_paths.h"

namespace server::terminals::ndk {

namespace {

using platform::VendorControlKind;

}  // namespace

TMultiClockDevice_NDK18::TMultiClockDevice_NDK18(int32_t clockNumber)
    : TMultiClockDevice(clockNumber) {}

// Waits given through SetLinkOptions win; without them a reply gets 3 s and a download 60 s.
NdkTimeouts TMultiClockDevice_NDK18::Timeouts() const {
    return m_linkOptions.timeouts.value_or(ndk18Timeouts());
}

platform::VendorClockControl* TMultiClockDevice_NDK18::SerialControl() const {
    platform::VendorClockControl* control = Connection() ? Connection()->VendorControl() : nullptr;
    // The control belongs to the connection, not to this device, so the row's port is written
    // again at each use.
    if (control) control->setCommPort(comPortNumber(Row().COM_PORT));
    return control;
}

bool TMultiClockDevice_NDK18::GetDateTime(protocol::DateTime& value) {
    std::optional<protocol::DateTime> clock;
    if (isTcpMode(*this)) {
        NdkLink link(*this, m_linkOptions.port);
        TNDK18 client(*link, ClockNumber(), Timeouts());
        if (client.Connect()) {
            if (client.Disable()) clock = client.GetClock();
            // Enable is sent even when Disable answered false: the terminal may have obeyed and
            // only its reply been lost, which would leave it disabled.
            client.Enable();
        }
    } else {
        const auto lock = platform::lockVendorControl(VendorControlKind::FP_CLOCK);
        platform::VendorClockControl* control = SerialControl();
        // The terminal gives no seconds: the machine's stand in.
        if (control && control->open(ClockNumber(), 0))
            clock = vendorClockValue(*this, *control, false);
    }
    // On failure the caller's value stays untouched. The vendor lock taken above is already
    // released here, so InfoChanged runs outside it.
    if (!clock) return false;
    value = *clock;
    InfoChanged(Now());
    return true;
}

bool TMultiClockDevice_NDK18::SetDateTime(protocol::DateTime value) {
    CommLog(2, "Inicio SetDateTime NDK18");
    bool result = false;
    if (isTcpMode(*this)) {
        NdkLink link(*this, m_linkOptions.port);
        TNDK18 client(*link, ClockNumber(), Timeouts());
        if (client.Connect()) {
            if (client.Disable()) result = client.SetClock(value);
            client.Enable();
        }
    } else {
        const auto lock = platform::lockVendorControl(VendorControlKind::FP_CLOCK);
        platform::VendorClockControl* control = SerialControl();
        // The terminal takes the machine's clock, whatever time was asked for.
        result =
            control && control->open(ClockNumber(), 0) && control->setClockFromPc(ClockNumber());
    }
    // The answer tells whether the clock was written; an Enable that fails afterwards does not
    // change it.
    if (result) InfoChanged(Now());
    return result;
}

bool TMultiClockDevice_NDK18::DownloadEvents() {
    return isTcpMode(*this) ? TcpDownload() : SerialDownload();
}

bool TMultiClockDevice_NDK18::DownloadAllEvents() {
    throw EUnsupportedTerminalOperation(
        "Los relojes NDK-18 no permiten descargar todas las fichadas");
}

bool TMultiClockDevice_NDK18::TcpDownload() {
    DownloadProgress progress(*this, ProgressRequest());
    NdkLink link(*this, m_linkOptions.port);
    TNDK18 client(*link, ClockNumber(), Timeouts());
    // No disable has been sent yet, so this exit needs no Enable.
    if (!client.Connect()) return false;
    bool result = false;
    if (client.Disable()) {
        if (const auto count = client.GetEventCount()) {
            InfoChanged(Now());
            // Read as a signed number, so 0 and anything from 0x80000000 up count as nothing to
            // download, which is a success.
            if (static_cast<int32_t>(*count) <= 0) {
                result = true;
            } else {
                // The terminal is still disabled while punches are read and stored. Catching here
                // lets an exception from either step reach the Enable below as a plain false.
                try {
                    result = client.ReadNewEvents() &&
                             postNdkEvents(*this, client.Events(), progress, false);
                } catch (const std::exception& e) {
                    logNdkDownloadError(*this, e.what(), false);
                    result = false;
                }
            }
        }
    }
    client.Enable();
    return result;
}

bool TMultiClockDevice_NDK18::SerialDownload() {
    const auto lock = platform::lockVendorControl(VendorControlKind::FP_CLOCK);
    platform::VendorClockControl* control = SerialControl();
    const int machine = ClockNumber();
    if (!control || !control->open(machine, 0)) return false;
    int count = 0;
    bool result = control->readStatusValue(machine, 6, count);
    if (result) InfoChanged(Now());
    // With a count of 0 the terminal is never disabled and the answer is true; a status that could
    // not be read answers false.
    if (result && count > 0) {
        control->setEnabled(machine, false);
        try {
            // Records are posted only after the control has loaded them; if the load fails,
            // posting is skipped.
            result = control->loadNewRecords(machine) && postVendorRecords(*this, *control, true);
        } catch (const std::exception& e) {
            protocol::WriteDebugLog(std::string("Error en procesamiento de fichada\r") + e.what());
            result = false;
        }
        // Placed after the catch so that a failed or throwing download also enables the terminal
        // again.
        control->setEnabled(machine, true);
    }
    // The connection's control stays open.
    return result;
}

// Both modes go through a vendor control, so the lock is taken in TCP mode too. An empty table
// answers false before anything is locked or opened.
bool TMultiClockDevice_NDK18::SetUserNames(protocol::MemTable& users) {
    if (users.isEmpty()) return false;
    const auto lock = platform::lockVendorControl(VendorControlKind::FP_CLOCK);
    const int machine = ClockNumber();
    // Declared after the lock and therefore destroyed before it: a control made for this call is
    // gone by the time another thread can take the lock.
    std::unique_ptr<platform::VendorClockControl> own;
    platform::VendorClockControl* control = nullptr;
    if (isTcpMode(*this)) {
        own = makeVendorControl(*this, VendorControlKind::FP_CLOCK);
        own->setNetworkAddress(Row().IP, kNdkPort);
        control = own.get();
    } else {
        control = SerialControl();
        if (!control) return false;
    }
    bool result = control->open(machine, 0);
    if (result) {
        int code = 0;
        // If the code cannot be read, the one from an earlier call is used for writing the names,
        // or 0 when there was none.
        if (control->readTerminalCode(machine, code)) m_terminalCode = code;
        result = writeVendorUserNames(*this, *control, m_terminalCode, users);
    }
    // The connection's control outlives this call and is closed here, even after a failed open;
    // the serial operations each open it again themselves.
    if (!own) control->close();
    return result;
}

}  // namespace server::terminals::ndk
