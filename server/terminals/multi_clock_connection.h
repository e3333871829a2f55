#pragma once
// TMultiClockConnection: one transport of a company's terminals (a serial
// port with its settings, a vendor control group, or one network terminal)
// and the polling thread that walks its devices: clock check, download of
// new punches, maintenance, each walk under the device lock with 100 ms
// between devices and 300 ms between walks. Every minute a serial port or
// vendor control is made anew, which recovers one left in a bad state.
//
// The device lock (re-entrant) serialises all traffic of the transport: the
// polling thread holds it during each walk, commands take it around every
// device operation (TMultiClockDevice::LockConnection).
//
// Transport operations for the drivers (Send, ReceiveTerminated,
// ReceiveCount, WaitingData, Flush, LastError) act on the connection's own
// transport: a serial line (mode Serial, kind Text) or a TCP socket (mode
// Tcp, kind Text with a settings text "T<port>"). Drivers that open their
// own links do it through OpenLink, so that a server stop interrupts them.
// Every line sent or received is written to the communication log.
//
// Ownership: the controller owns its connections; a connection owns its
// transport, vendor control and thread, not its devices.
// Threads: the polling thread; request threads through the device lock;
// Stop from the controller's owner.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_ports.h"
#include "platform/vendor_clock_control.h"
#include "server/core/db/engine_thread.h"
#include "server/terminals/clock_model_table.h"
#include "server/terminals/clock_transport.h"

namespace server::terminals {

class TMultiClockController;
class TMultiClockDevice;
class TerminalServices;

enum class ClockConnectionMode : uint8_t { Serial = 0, Tcp = 1, Udp = 2 };

inline constexpr std::string_view kTcpIpPort = "TCP/IP";

using VendorControlFactory =
    std::function<std::unique_ptr<platform::VendorClockControl>(platform::VendorControlKind)>;

// What a connection is made of (the first device's values).
struct ConnectionTarget {
    std::string COM_PORT;
    ClockTransportKind kind = ClockTransportKind::Driver;
    std::string settings;
    std::string IP;
};

// Timing of the polling loop; tests shorten it.
struct PollingTiming {
    Milliseconds deviceGap{100};
    Milliseconds walkGap{300};
    Milliseconds recreateEvery{60000};
    Milliseconds openDiscardTimeout{2000};
};

class TMultiClockConnection {
  public:
    TMultiClockConnection(TMultiClockController& controller, ConnectionTarget target);
    // Stops the thread.
    ~TMultiClockConnection();
    TMultiClockConnection(const TMultiClockConnection&) = delete;
    TMultiClockConnection& operator=(const TMultiClockConnection&) = delete;

    // Starts the polling thread (once).
    void Start();
    // Asks the thread to end, interrupts the transport and every open link,
    // and waits for the thread. Idempotent.
    void Stop();
    bool Stopping() const { return m_stopping.load(); }

    void AttachDevice(TMultiClockDevice* device);
    void LockDevices() { m_devicesMutex.lock(); }
    void UnlockDevices() { m_devicesMutex.unlock(); }
    // Need the device lock.
    int DeviceCount() const { return static_cast<int>(m_devices.size()); }
    TMultiClockDevice* DeviceAt(int index) const { return m_devices.at(index); }

    // --- transport operations (need the device lock)
    bool Send(std::string_view text);
    void ReceiveTerminated(Milliseconds timeout, std::string_view terminator, std::string& text);
    void ReceiveCount(size_t count, Milliseconds timeout, std::string& text);
    size_t WaitingData();
    void Flush();
    int LastError();
    // 0 sent, 1 received, 2 information.
    void CommLog(int direction, std::string_view text);
    std::string PortDescription() const;

    // A link a driver opens for one operation; interrupted when the server
    // stops. The connection does not own it: the returned guard does.
    class Link {
      public:
        Link(TMultiClockConnection& connection, std::unique_ptr<ClockTransport> transport);
        ~Link();
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;
        ClockTransport* operator->() const { return m_transport.get(); }
        ClockTransport& operator*() const { return *m_transport; }

      private:
        TMultiClockConnection& m_connection;
        std::unique_ptr<ClockTransport> m_transport;
    };

    const std::string& COM_PORT() const { return m_target.COM_PORT; }
    const std::string& IP() const { return m_target.IP; }
    const std::string& Settings() const { return m_target.settings; }
    ClockTransportKind Kind() const { return m_target.kind; }
    ClockConnectionMode Mode() const { return m_mode; }
    const ConnectionTarget& Target() const { return m_target; }
    // The connection's vendor control (kinds CZKEM, FK524PXN, FP_CLOCK on a
    // serial port), or none. Needs the device lock.
    platform::VendorClockControl* VendorControl() const { return m_vendor.get(); }
    // The connection's own transport, or none.
    ClockTransport* Transport() const { return m_transport.get(); }
    TMultiClockController& Controller() const { return m_controller; }

  private:
    void Execute();
    void OpenTransport();  // needs the device lock
    void RecreateTransport();
    // Sleeps unless stopping; false when stopping.
    bool Pause(Milliseconds how_long);
    void WalkDevices(const char* start, const char* end, bool (TMultiClockDevice::*job)());
    void RegisterLink(ClockTransport* link);
    void UnregisterLink(ClockTransport* link);
    void LogTransfer(int direction, std::string_view text);

    TMultiClockController& m_controller;
    const ConnectionTarget m_target;
    ClockConnectionMode m_mode;
    PollingTiming m_timing;

    std::recursive_mutex m_devicesMutex;                     // the device lock
    std::vector<TMultiClockDevice*> m_devices;               // guarded by m_devicesMutex
    std::unique_ptr<ClockTransport> m_transport;             // guarded by m_devicesMutex
    std::unique_ptr<platform::VendorClockControl> m_vendor;  // guarded by m_devicesMutex

    std::mutex m_stateMutex;
    std::condition_variable m_wake;            // with m_stateMutex
    std::vector<ClockTransport*> m_links;      // guarded by m_stateMutex
    ClockTransport* m_ownTransport = nullptr;  // guarded by m_stateMutex (for interrupt)
    std::atomic<bool> m_stopping{false};
    server::db::EngineThread m_thread;
};

}  // namespace server::terminals
