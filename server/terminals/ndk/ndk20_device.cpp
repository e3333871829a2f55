/*
 * Carries out each device operation along one of two paths, chosen by isTcpMode. The TCP path
 * builds a link and a TNDK20 for the call, connects, disables the terminal, does the work and
 * enables it again. The serial path takes the vendor control lock, opens the connection's control,
 * works and closes it. Downloads hand their events to the posting helpers and, over TCP, mark them
 * read only after all were accepted. InfoChanged is called after successful steps.
 */
#include "server/terminals/ndk/ndk20_device.h"

#include <exception>

#include "platform/shared_vendor_controls.h"
#include "server/terminals/ndk/ndk_download.h"
#include "server/terminals/ndk/ndk_vendor_paths.h"

namespace server::terminals::ndk {

namespace {

using platform::VendorControlKind;

std::string clockText(protocol::DateTime value) {
    return protocol::formatDateTime("dd/mm/yyyy hh:nn:ss", value);
}

// The port the FK524PXN control opens for a user upload over TCP.
constexpr int kVendorTcpPort = 3;

}  // namespace

TMultiClockDevice_NDK20::TMultiClockDevice_NDK20(int32_t clockNumber)
    : TMultiClockDevice(clockNumber) {}

// Timeouts set in the link options replace the defaults as a whole. The method is virtual so that
// a derived device can supply other defaults to the same TCP code.
NdkTimeouts TMultiClockDevice_NDK20::Timeouts() const {
    return m_linkOptions.timeouts.value_or(NdkTimeouts{});
}

// Null when there is no connection or the connection has no vendor control; each serial path tests
// for it before use.
platform::VendorClockControl* TMultiClockDevice_NDK20::SerialControl() const {
    return Connection() ? Connection()->VendorControl() : nullptr;
}

// --- clock

bool TMultiClockDevice_NDK20::GetDateTime(protocol::DateTime& value) {
    CommLog(2, "Inicio GetDateTime");
    std::optional<protocol::DateTime> clock;
    if (isTcpMode(*this)) {
        NdkLink link(*this, m_linkOptions.port);
        TNDK20 client(*link, ClockNumber(), Timeouts());
        CommLog(2, "Conectando con " + Row().IP + " / id: " + std::to_string(ClockNumber()));
        if (client.Connect()) {
            CommLog(2, "Se conecto... deshabilitando fichero");
            // A refused disable is only logged and the clock is still requested.
            CommLog(2, client.Disable() ? "Fichero deshabilitado. Solicitando fecha y hora."
                                        : "No se deshabilito.");
            clock = client.GetClock();
            if (clock) CommLog(2, "Se obtuvo fecha/hora: " + clockText(*clock));
            client.Enable();
        }
    } else {
        clock = SerialClock();
    }
    // The caller's value is written only when a clock was read; on failure it keeps what it held.
    if (clock) {
        value = *clock;
        InfoChanged(Now());
    }
    CommLog(2, "Fin GetDateTime");
    return clock.has_value();
}

bool TMultiClockDevice_NDK20::SetDateTime(protocol::DateTime value) {
    CommLog(2, "Inicio SetDateTime NDK20");
    bool result = false;
    if (isTcpMode(*this)) {
        NdkLink link(*this, m_linkOptions.port);
        TNDK20 client(*link, ClockNumber(), Timeouts());
        if (client.Connect()) {
            CommLog(2, client.Disable() ? "Fichero deshabilitado." : "No se deshabilito.");
            result = client.SetClock(value);
            CommLog(2, result ? "Se establecio fecha/hora " + clockText(value)
                              : logText("No se logró establer fecha/hora"));
            client.Enable();
        }
    } else {
        result = SerialSetClockFromPc();
    }
    if (result) InfoChanged(Now());
    CommLog(2, "Fin SetDateTime");
    return result;
}

// --- downloads

bool TMultiClockDevice_NDK20::DownloadEvents() {
    if (!isTcpMode(*this)) {
        const bool result = SerialDownload(true);
        CommLog(2, "Fin DownloadEvents");
        return result;
    }
    return TcpDownloadNew();
}

bool TMultiClockDevice_NDK20::DownloadAllEvents() {
    return isTcpMode(*this) ? TcpDownloadAll() : SerialDownload(false);
}

// Runs in a fixed order: count, read, post, mark read, enable. The result turns true only when
// there was nothing to read or when every step up to MarkRead succeeded.
bool TMultiClockDevice_NDK20::TcpDownloadNew() {
    DownloadProgress progress(*this, ProgressRequest());
    CommLog(2, "Inicio DownloadEvents NDK20");
    NdkLink link(*this, m_linkOptions.port);
    TNDK20 client(*link, ClockNumber(), Timeouts());
    CommLog(2, "Conectando con " + Row().IP + " / id: " + std::to_string(ClockNumber()));
    if (!client.Connect()) {
        CommLog(2, "Fin DownloadEvents");
        return false;
    }
    CommLog(2, "Se conecto... deshabilitando fichero");
    CommLog(2, client.Disable() ? "Fichero deshabilitado. Solicitando cantidad de eventos."
                                : "No se deshabilito.");
    bool result = false;
    const auto count = client.GetEventCount();
    if (!count) {
        CommLog(2, "No se pudo obtener la cantidad de eventos");
    } else {
        // The count is judged as a signed number, so 0xFFFFFFFF is logged as -1 and ends as a
        // successful download with no events.
        const auto signedCount = static_cast<int32_t>(*count);
        CommLog(2, "Eventos: " + std::to_string(signedCount));
        InfoChanged(Now());
        if (signedCount <= 0) {
            result = true;
        } else {
            try {
                // ReadNewEvents asks for the count again itself; the one obtained above only
                // decides whether to start.
                if (client.ReadNewEvents()) {
                    CommLog(2, logText("Eventos leídos ") + std::to_string(client.Events().size()));
                    if (postNdkEvents(*this, client.Events(), progress, true)) {
                        // Marking comes after posting because a marked punch is no longer new to
                        // the terminal. If marking fails, the events have been posted but the
                        // result stays false, and a later download may deliver them again.
                        if (client.MarkRead()) {
                            CommLog(2, "Se marcaron los eventos como procesados");
                            InfoChanged(Now());
                            result = true;
                        } else {
                            CommLog(2, "No se pudieron marcar los eventos como procesados");
                        }
                    }
                } else {
                    CommLog(2, "No se recibieron los eventos: quedan sin marcar como leidos");
                }
            } catch (const std::exception& e) {
                // The exception stops here so that the enable below still runs.
                logNdkDownloadError(*this, e.what(), true);
                result = false;
            }
        }
    }
    if (client.Enable()) InfoChanged(Now());
    CommLog(2, "Fin DownloadEvents");
    return result;
}

// Needs no separate count request, since ReadAllEvents makes its own. MarkRead is sent here too,
// after the whole batch has been posted.
bool TMultiClockDevice_NDK20::TcpDownloadAll() {
    DownloadProgress progress(*this, ProgressRequest());
    NdkLink link(*this, m_linkOptions.port);
    TNDK20 client(*link, ClockNumber(), Timeouts());
    if (!client.Connect()) return false;
    CommLog(2, client.Disable() ? "Fichero deshabilitado." : "No se deshabilito.");
    InfoChanged(Now());
    bool result = false;
    try {
        if (client.ReadAllEvents()) {
            if (postNdkEvents(*this, client.Events(), progress, true) && client.MarkRead()) {
                InfoChanged(Now());
                result = true;
            }
        } else {
            // A failed read counts as success only if the terminal reported no events. A lost
            // block or an unknown layout leaves NothingToRead false, and so the result.
            result = client.NothingToRead();
        }
    } catch (const std::exception& e) {
        logNdkDownloadError(*this, e.what(), false);
        result = false;
    }
    if (client.Enable()) InfoChanged(Now());
    return result;
}

// --- serial paths (FK524PXN)

bool TMultiClockDevice_NDK20::SerialDownload(bool newOnly) {
    const auto lock = platform::lockVendorControl(VendorControlKind::FK524PXN);
    platform::VendorClockControl* control = SerialControl();
    if (!control) return false;
    const int machine = ClockNumber();
    if (!control->open(machine, comPortNumber(Row().COM_PORT))) return false;
    bool result = true;
    bool load = true;
    if (newOnly) {
        int count = 0;
        result = control->readStatusValue(machine, 6, count);
        InfoChanged(Now());
        // Loading needs a good read and a positive count. A good read of zero skips the load and
        // leaves result true, so an empty terminal is a success; a failed read leaves it false.
        load = result && count > 0;
    }
    if (load) {
        control->setEnabled(machine, false);
        try {
            const bool loaded =
                newOnly ? control->loadNewRecords(machine) : control->loadAllRecords(machine);
            // Records are posted only after a successful load, and an exception is turned into
            // false so that the control is still enabled and closed below.
            result = loaded && postVendorRecords(*this, *control, newOnly);
        } catch (const std::exception& e) {
            logNdkDownloadError(*this, e.what(), true);
            result = false;
        }
    }
    // Runs on every path once the port is open, even when the load was skipped and the terminal
    // was not disabled here.
    control->setEnabled(machine, true);
    control->close();
    return result;
}

// Takes the control lock itself, so callers must not wrap it in their own. A missing control and a
// port that does not open both give nullopt.
std::optional<protocol::DateTime> TMultiClockDevice_NDK20::SerialClock() {
    const auto lock = platform::lockVendorControl(VendorControlKind::FK524PXN);
    platform::VendorClockControl* control = SerialControl();
    if (!control || !control->open(ClockNumber(), comPortNumber(Row().COM_PORT)))
        return std::nullopt;
    // The value is held in a local so that the control can be closed before returning.
    const auto clock = vendorClockValue(*this, *control, true);
    control->close();
    return clock;
}

bool TMultiClockDevice_NDK20::SerialSetClockFromPc() {
    const auto lock = platform::lockVendorControl(VendorControlKind::FK524PXN);
    platform::VendorClockControl* control = SerialControl();
    if (!control || !control->open(ClockNumber(), comPortNumber(Row().COM_PORT))) return false;
    // The terminal takes the machine's clock, whatever time was asked for.
    const bool result = control->setClockFromPc(ClockNumber());
    control->close();
    return result;
}

// --- user names

bool TMultiClockDevice_NDK20::SetUserNames(protocol::MemTable& users) {
    if (users.isEmpty()) return false;
    const auto lock = platform::lockVendorControl(VendorControlKind::FK524PXN);
    const int machine = ClockNumber();
    if (isTcpMode(*this)) {
        const auto control = makeVendorControl(*this, VendorControlKind::FK524PXN);
        control->setNetworkAddress(Row().IP, kNdkPort);
        if (!control->open(machine, kVendorTcpPort)) return false;
        const bool result = writeVendorUserNames(*this, *control, 0, users);
        control->close();
        return result;
    }
    platform::VendorClockControl* control = SerialControl();
    if (!control || !control->open(machine, comPortNumber(Row().COM_PORT))) return false;
    const bool result = writeVendorUserNames(*this, *control, 0, users);
    control->close();
    return result;
}

}  // namespace server::terminals::ndk
