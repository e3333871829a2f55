#pragma once
// TMultiClockController: one company's set of attendance terminals and the
// owner of the threads that poll them. The company start makes it with the
// table of families and the company's services, loads the active rows of
// CLOCK_DEVICES (LoadDevices): every row of a known DEVICE_MODEL becomes a
// device of its family's driver, attached to the connection of its
// transport (devices on one serial port with the same kind, address and
// settings share a connection; every "TCP/IP" terminal gets its own), then
// starts the polling (Start). Rows added or changed later take effect at
// the next start. The commands of the company's sessions find terminals
// here (FindBySerial, FindByNumber, NumberExists, LockDevices).
//
// Locks: the connection list and the device list are separate locks, never
// taken by the polling threads; a device returned by a lookup stays valid
// for the controller's lifetime.
// Ownership: owns its connections, devices and services.
// Threads: LoadDevices, Start and Stop from the start-up thread; the
// lookups from any thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_ports.h"
#include "server/terminals/clock_device_row.h"
#include "server/terminals/clock_model_table.h"
#include "server/terminals/multi_clock_connection.h"
#include "server/terminals/multi_clock_device.h"
#include "server/terminals/terminal_services.h"

namespace server::db {
class DbTransaction;
}

namespace server::terminals {

// The listener that networked terminals open their connections to (OA200
// terminals on "TCP/IP"): one per port for the whole process.
struct TerminalListenerSettings {
    std::string address = "0.0.0.0";
    uint16_t port = 5010;  // 0: any free port (tests)
    // A connection must say who it is within this time.
    Milliseconds identifyTimeout{20000};
    // Quiet time the terminal is given before it is asked.
    Milliseconds greetingDelay{1100};
    // Connections being identified at once; one more is closed at once.
    int maxPending = 8;
};

struct ControllerSettings {
    // "COMn" -> device file.
    platform::SerialPortMap serialPorts;
    // Makes the hidden vendor controls; empty: the platform's.
    VendorControlFactory vendorControls;
    PollingTiming timing;
    TerminalListenerSettings listener;
};

class TMultiClockController {
  public:
    TMultiClockController(ClockModelTable families, std::unique_ptr<TerminalServices> services,
                          ControllerSettings settings = {});
    // Stops every connection, then frees the devices.
    ~TMultiClockController();
    TMultiClockController(const TMultiClockController&) = delete;
    TMultiClockController& operator=(const TMultiClockController&) = delete;

    // Reads the active rows ordered by clock number and registers a device
    // for each row of a known model. Throws server::db errors. Answers the
    // number of devices registered.
    int LoadDevices(server::db::DbTransaction& transaction);
    // Registers a device for the row; none for a model without a family.
    TMultiClockDevice* AddRow(const ClockDeviceRow& row);
    // Finds or makes the device's connection and registers the device. A
    // connection that cannot be made leaves the device registered without
    // one: it is never polled.
    void AddDevice(const ConnectionTarget& target, std::unique_ptr<TMultiClockDevice> device);

    // Starts every connection's polling thread (and those made later).
    void Start();
    // Stops every polling thread, each within its current operation's
    // deadline. Idempotent.
    void Stop();
    bool Running() const { return m_running.load(); }

    // First device, in load order, of the family whose serial number equals
    // the text exactly; none when there is none.
    TMultiClockDevice* FindBySerial(std::string_view family, std::string_view serial) const;
    TMultiClockDevice* FindByNumber(std::string_view family, int32_t clockNumber) const;
    bool NumberExists(int32_t clockNumber) const;
    // The device with that row key, or none.
    TMultiClockDevice* FindByUUID(std::string_view uuid) const;
    // Holds the device list for a walk; UnlockDevices ends it.
    const std::vector<std::unique_ptr<TMultiClockDevice>>& LockDevices();
    void UnlockDevices();
    // A copy of the device list (pointers stay valid for the controller's life).
    std::vector<TMultiClockDevice*> Devices() const;
    size_t ConnectionCount() const;
    TMultiClockConnection* ConnectionAt(size_t index) const;

    TerminalServices& Services() const { return *m_services; }
    const ClockModelTable& Families() const { return m_families; }
    const ControllerSettings& Settings() const { return m_settings; }

  private:
    const ClockModelTable m_families;
    std::unique_ptr<TerminalServices> m_services;
    const ControllerSettings m_settings;
    std::atomic<bool> m_running{false};

    mutable std::mutex m_connectionsMutex;
    std::vector<std::unique_ptr<TMultiClockConnection>> m_connections;  // guarded

    mutable std::mutex m_devicesMutex;
    std::vector<std::unique_ptr<TMultiClockDevice>> m_devices;  // guarded
};

}  // namespace server::terminals
