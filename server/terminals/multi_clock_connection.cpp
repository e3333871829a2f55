// A terminal transport and its polling thread.

#include "server/terminals/multi_clock_connection.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include "protocol/debug_log.h"
#include "server/terminals/comm_log.h"
#include "server/terminals/multi_clock_controller.h"
#include "server/terminals/multi_clock_device.h"
#include "server/terminals/serial_transport.h"
#include "server/terminals/socket_transports.h"

namespace server::terminals {

namespace {

// Any port but kTcpIpPort is serial, whatever the kind. On kTcpIpPort each kind other than Text is
// Tcp, and Text goes by the first letter of its settings: "T5005" is Tcp, while "U5005" or empty
// settings are Udp.
ClockConnectionMode modeOf(const ConnectionTarget& target) {
    if (target.COM_PORT != kTcpIpPort) return ClockConnectionMode::Serial;
    if (target.kind != ClockTransportKind::Text) return ClockConnectionMode::Tcp;
    return !target.settings.empty() && target.settings[0] == 'T' ? ClockConnectionMode::Tcp
                                                                 : ClockConnectionMode::Udp;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

platform::VendorControlKind vendorKindOf(ClockTransportKind kind) {
    switch (kind) {
        case ClockTransportKind::CZKEM:
            return platform::VendorControlKind::CZKEM;
        case ClockTransportKind::FK524PXN:
            return platform::VendorControlKind::FK524PXN;
        // Text and Driver would land here too, but OpenTransport calls this only for the three
        // control kinds.
        default:
            return platform::VendorControlKind::FP_CLOCK;
    }
}

}  // namespace

// m_mode is computed from the m_target member, the parameter being already moved from, so the
// class must declare m_target before m_mode.
TMultiClockConnection::TMultiClockConnection(TMultiClockController& controller,
                                             ConnectionTarget target)
    : m_controller(controller),
      m_target(std::move(target)),
      m_mode(modeOf(m_target)),
      m_timing(controller.Settings().timing) {
    std::lock_guard<std::recursive_mutex> lock(m_devicesMutex);
    OpenTransport();
}

TMultiClockConnection::~TMultiClockConnection() {
    // Joins the polling thread, which uses the members, before they are destroyed.
    Stop();
}

void TMultiClockConnection::Start() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // A second call finds the thread and does nothing. After Stop the flag stays set, so the
    // connection does not start again.
    if (m_thread.joinable() || m_stopping.load()) return;
    m_thread = server::db::EngineThread([this] { Execute(); });
}

// Takes only the state lock: the device lock is held for a whole walk, and waiting for it would
// delay the interruption.
void TMultiClockConnection::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Set under the lock so that a Pause about to sleep cannot miss the wake-up, and so that a
        // link registered meanwhile is either in m_links below or sees the flag in RegisterLink.
        m_stopping.store(true);
        // The pointers are valid while the lock is held, since owners clear or unregister them
        // under it before destroying the transport.
        if (m_ownTransport) m_ownTransport->interrupt();
        for (ClockTransport* link : m_links) link->interrupt();
    }
    m_wake.notify_all();
    // Joined with the state lock released, because the ending thread still needs it in Pause. The
    // polling thread cannot join itself.
    if (m_thread.joinable() && !m_thread.isCurrent()) m_thread.join();
}

// Keeps the bare pointer, so the device must outlive the walks. A call during a walk waits until
// that walk ends.
void TMultiClockConnection::AttachDevice(TMultiClockDevice* device) {
    std::lock_guard<std::recursive_mutex> lock(m_devicesMutex);
    m_devices.push_back(device);
    device->SetConnection(this);
}

// Made at creation and at every re-creation; needs the device lock. A port
// that cannot be opened raises nothing: its reads come back empty and the
// log shows the error codes.
void TMultiClockConnection::OpenTransport() {
    // A target that no branch below serves, such as Udp or a Tcp one without an address, is left
    // with neither transport nor control; the operations further down check for that.
    if (m_mode == ClockConnectionMode::Serial) {
        switch (m_target.kind) {
            case ClockTransportKind::Text: {
                auto serial = std::make_unique<SerialTransport>(
                    m_controller.Settings().serialPorts.devicePath(m_target.COM_PORT),
                    parseSerialSettings(m_target.settings));
                {
                    // Published before open(), so that Stop can reach the transport while the
                    // opening is still running.
                    std::lock_guard<std::mutex> lock(m_stateMutex);
                    m_ownTransport = serial.get();
                }
                serial->open();
                m_transport = std::move(serial);
                break;
            }
            case ClockTransportKind::CZKEM:
            case ClockTransportKind::FK524PXN:
            case ClockTransportKind::FP_CLOCK: {
                // A factory given in the settings takes the place of the platform's own controls.
                const auto& factory = m_controller.Settings().vendorControls;
                m_vendor = factory
                               ? factory(vendorKindOf(m_target.kind))
                               : platform::createVendorClockControl(vendorKindOf(m_target.kind));
                // A CZKEM control is not given its port number here, unlike the other two.
                if (m_vendor && m_target.kind != ClockTransportKind::CZKEM) {
                    m_vendor->setCommPort(platform::comPortNumber(m_target.COM_PORT));
                }
                break;
            }
            case ClockTransportKind::Driver:
                // The driver opens its own links, so there is nothing to create.
                break;
        }
    } else if (m_mode == ClockConnectionMode::Tcp && m_target.kind == ClockTransportKind::Text &&
               !m_target.IP.empty()) {
        uint16_t port = 0;
        // The mode is Tcp for a Text target only when the settings start with 'T', so there is a
        // first letter to skip: "T5005" gives port 5005. Text that is no number, or one above
        // 65535, leaves the port at 0.
        const std::string_view digits = std::string_view(m_target.settings).substr(1);
        std::from_chars(digits.data(), digits.data() + digits.size(), port);
        auto tcp = std::make_unique<TcpTransport>(m_target.IP, port);
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_ownTransport = tcp.get();
        }
        tcp->open();
        m_transport = std::move(tcp);
    }
}

// The caller holds the device lock. Only serial links are renewed; for the other modes this
// returns at once.
void TMultiClockConnection::RecreateTransport() {
    if (m_mode != ClockConnectionMode::Serial) return;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Cleared before the reset, so that Stop cannot interrupt a transport being destroyed.
        m_ownTransport = nullptr;
    }
    m_transport.reset();
    m_vendor.reset();
    // The old port is released before the gap and the new one opened after it. A stop during the
    // gap leaves no transport at all, which the operations accept.
    if (!Pause(m_timing.walkGap)) return;
    OpenTransport();
    if (m_transport && m_transport->isOpen()) {
        std::string discarded;
        // Reads and drops what the line delivers up to the first CR LF or the timeout, so that old
        // bytes are not taken for the answer to the next command.
        m_transport->receiveTerminated(m_timing.openDiscardTimeout, "\r\n", discarded);
        m_transport->flush();
    }
}

// Answers true after the full time and false as soon as the connection is stopping, so callers
// leave their loop on false. The predicate also covers a stop that came before the wait and
// wake-ups without a cause.
bool TMultiClockConnection::Pause(Milliseconds howLong) {
    std::unique_lock<std::mutex> lock(m_stateMutex);
    return !m_wake.wait_for(lock, howLong, [this] { return m_stopping.load(); });
}

void TMultiClockConnection::WalkDevices(const char* start, const char* end,
                                        bool (TMultiClockDevice::*job)()) {
    protocol::WriteDebugLog(start);
    {
        // Held for the whole walk, gaps between devices included, so the transport is neither
        // replaced nor used by another thread that takes this lock. Being recursive, it can be
        // taken again by a job on this thread.
        std::lock_guard<std::recursive_mutex> lock(m_devicesMutex);
        try {
            for (TMultiClockDevice* device : m_devices) {
                if (Stopping()) break;
                (device->*job)();
                if (!Pause(m_timing.deviceGap)) break;
            }
        } catch (const std::exception& e) {
            // The handler stands outside the loop: if the second of three devices raises, the
            // third waits for the next walk. The thread itself goes on.
            protocol::WriteDebugLog(std::string("Error en el recorrido de dispositivos: ") +
                                    e.what());
        }
    }
    protocol::WriteDebugLog(end);
}

// Body of the polling thread: repeats the time check, the event download and the configuration
// update over the devices, with a gap after each, and renews a serial port between rounds.
void TMultiClockConnection::Execute() {
    {
        std::lock_guard<std::recursive_mutex> lock(m_devicesMutex);
        if (m_transport && m_transport->isOpen() && m_mode == ClockConnectionMode::Serial) {
            std::string discarded;
            m_transport->receiveTerminated(m_timing.openDiscardTimeout, "\r\n", discarded);
            m_transport->flush();
        }
    }
    // The steady clock keeps this interval apart from changes to the server's date.
    auto recreateAt = std::chrono::steady_clock::now() + m_timing.recreateEvery;
    while (!Stopping()) {
        WalkDevices("Chequea la fecha", "Termino de chequear la fecha",
                    &TMultiClockDevice::RunVerifyTimeIfDue);
        if (!Pause(m_timing.walkGap)) break;
        WalkDevices("Descarga eventos", "Termino de descargar eventos",
                    &TMultiClockDevice::RunDownloadIfDue);
        if (!Pause(m_timing.walkGap)) break;
        WalkDevices("Actualiza la configuración del dispositivo",
                    "Termino de actualizar la configuración",
                    &TMultiClockDevice::RunUpdateConfigIfDue);
        // Tested once per round, so the renewal may come late by as much as a round takes.
        if (std::chrono::steady_clock::now() >= recreateAt) {
            try {
                std::lock_guard<std::recursive_mutex> lock(m_devicesMutex);
                RecreateTransport();
            } catch (const std::exception& e) {
                protocol::WriteDebugLog(std::string("Error recreando el puerto: ") + e.what());
            }
            // Counted from the end of the renewal, also when it failed, so a port that raises is
            // not retried on every round.
            recreateAt = std::chrono::steady_clock::now() + m_timing.recreateEvery;
        }
        protocol::WriteDebugLog("NO TERMINO!!!");
        if (!Pause(m_timing.walkGap)) break;
    }
    // Closed by the thread that used it, after its last walk. The object itself stays, so the
    // pointer Stop interrupts remains valid.
    std::lock_guard<std::recursive_mutex> lock(m_devicesMutex);
    if (m_transport) m_transport->close();
}

// --- transport operations

bool TMultiClockConnection::Send(std::string_view text) {
    // Nothing to send counts as sent and leaves no log line.
    if (text.empty()) return true;
    if (m_mode == ClockConnectionMode::Udp || !m_transport) return false;
    const bool ok = m_transport->send(text);
    // Logged after the write, also when it failed, so the line carries that write's error code.
    LogTransfer(0, text);
    return ok;
}

void TMultiClockConnection::ReceiveTerminated(Milliseconds timeout, std::string_view terminator,
                                              std::string& text) {
    if (m_mode == ClockConnectionMode::Udp || !m_transport) return;
    // Without a terminator the text is replaced; with one, the new bytes are added to what the
    // caller already holds, and the log line shows the whole.
    if (terminator.empty()) text.clear();
    m_transport->receiveTerminated(timeout, terminator, text);
    if (!text.empty()) LogTransfer(1, text);
}

void TMultiClockConnection::ReceiveCount(size_t count, Milliseconds timeout, std::string& text) {
    if (m_mode == ClockConnectionMode::Udp || !m_transport) return;
    // Read apart from the caller's text so that only the new bytes are logged.
    std::string got;
    m_transport->receiveCount(count, timeout, got);
    text += got;
    if (!got.empty()) LogTransfer(1, got);
}

size_t TMultiClockConnection::WaitingData() {
    if (m_mode == ClockConnectionMode::Udp || !m_transport) return 0;
    return m_transport->waitingData();
}

void TMultiClockConnection::Flush() {
    // Sockets are left alone: only a serial line is flushed.
    if (m_mode == ClockConnectionMode::Serial && m_transport) m_transport->flush();
}

int TMultiClockConnection::LastError() {
    if (m_mode == ClockConnectionMode::Udp) return 0;
    // OpenTransport creates a transport or a control, not both, so the order of these tests hides
    // no error.
    if (m_transport) return m_transport->lastError();
    if (m_vendor) return m_vendor->lastError();
    return 0;
}

void TMultiClockConnection::LogTransfer(int direction, std::string_view text) {
    CommLog(direction, text);
}

void TMultiClockConnection::CommLog(int direction, std::string_view text) {
    // A direction out of range is brought to the nearest one: -1 is logged as sent and 7 as
    // information. The error code is the one current now, so log before the next operation.
    writeCommLog(static_cast<CommDirection>(std::clamp(direction, 0, 2)), PortDescription(), text,
                 LastError(), m_controller.Services().commLogForced());
}

std::string TMultiClockConnection::PortDescription() const {
    switch (m_mode) {
        case ClockConnectionMode::Serial:
            return m_target.COM_PORT + " (" + m_target.settings + ")";
        case ClockConnectionMode::Tcp:
            return "TCP:" + std::string(trimmed(m_target.COM_PORT)) + " " + m_target.IP;
        case ClockConnectionMode::Udp:
            // The mode letter is dropped, so "U5005" shows as "UDP:5005" before the address. Empty
            // settings are tested first because substr(1) raises on an empty string.
            return "UDP:" +
                   (m_target.settings.empty() ? std::string() : m_target.settings.substr(1)) + " " +
                   m_target.IP;
    }
    return "Puerto Desconocido";
}

// --- links of the drivers

void TMultiClockConnection::RegisterLink(ClockTransport* link) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_links.push_back(link);
    // A link registered once Stop has passed through the list is interrupted here, so its driver
    // does not wait out its timeouts during the stop.
    if (m_stopping.load()) link->interrupt();
}

void TMultiClockConnection::UnregisterLink(ClockTransport* link) {
    // Waits for a Stop that is going through the list; after this returns the link is no longer
    // reached from there.
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

// Refers to the connection, which must outlive the link.
TMultiClockConnection::Link::Link(TMultiClockConnection& connection,
                                  std::unique_ptr<ClockTransport> transport)
    : m_connection(connection), m_transport(std::move(transport)) {
    m_connection.RegisterLink(m_transport.get());
}

TMultiClockConnection::Link::~Link() {
    // Runs before the members are destroyed, so the transport is still alive while it can be found
    // in the list.
    m_connection.UnregisterLink(m_transport.get());
}

}  // namespace server::terminals
