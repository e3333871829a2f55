#pragma once
// The table of terminal families: from the DEVICE_MODEL text of a
// CLOCK_DEVICES row to the driver that serves it, the kind of transport its
// connection provides, and the serial settings text for a serial port and
// for "TCP/IP". A family is one folder under server/terminals/ plus one row
// here (the server's rows are listed by terminal_families.cpp in
// server/terminals/families/). Texts are compared exactly, rows in order.
//
// Ownership: value type; the controller keeps a copy.
// Threads: read-only once built; any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server::terminals {

class TMultiClockDevice;

// What the connection provides the driver.
enum class ClockTransportKind : uint8_t {
    Text = 0,      // serial port, or a socket on "TCP/IP", owned by the connection
    CZKEM = 1,     // hidden zkemkeeper control (serial ports)
    FK524PXN = 2,  // hidden FK524PXN control (serial ports)
    FP_CLOCK = 3,  // hidden FP_CLOCK control (serial ports)
    Driver = 4,    // the driver manages its transport entirely
};

using ClockDeviceFactory = std::function<std::unique_ptr<TMultiClockDevice>(int32_t clockNumber)>;

struct ClockFamily {
    std::vector<std::string> models;  // DEVICE_MODEL texts served
    std::string driverClass;          // "TMultiClockDevice_NDK20": the family key of lookups
    ClockDeviceFactory create;
    ClockTransportKind kind = ClockTransportKind::Driver;
    std::string serialSettings;  // for a serial COM_PORT
    std::string tcpSettings;     // for COM_PORT "TCP/IP"
    // The family's port scan (MULTI_CLOCK_FIND_PORT): the port name where a
    // terminal answered, or nothing. Empty for the families without one.
    std::function<std::optional<std::string>()> findPort;
};

class ClockModelTable {
  public:
    ClockModelTable() = default;
    explicit ClockModelTable(std::vector<ClockFamily> families);

    void add(ClockFamily family);
    // The first family serving the text, or none.
    const ClockFamily* find(std::string_view model) const;
    // The family with that driver class, or none.
    const ClockFamily* findByClass(std::string_view driverClass) const;
    const std::vector<ClockFamily>& families() const { return m_families; }

  private:
    std::vector<ClockFamily> m_families;
};

}  // namespace server::terminals
