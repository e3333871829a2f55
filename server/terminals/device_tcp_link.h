#pragma once
// DeviceTcpLink: the TCP link a driver opens for one operation to its
// terminal's address. When the device has a connection the link is
// registered with it, so that a server stop interrupts a wait in progress.
//
// Ownership: the link owns its transport. Threads: the operation's thread.

#include <cstdint>
#include <memory>
#include <optional>

#include "server/terminals/clock_transport.h"
#include "server/terminals/multi_clock_connection.h"
#include "server/terminals/multi_clock_device.h"

namespace server::terminals {

class DeviceTcpLink {
  public:
    DeviceTcpLink(TMultiClockDevice& device, uint16_t port);
    DeviceTcpLink(const DeviceTcpLink&) = delete;
    DeviceTcpLink& operator=(const DeviceTcpLink&) = delete;
    ClockTransport& operator*() const { return *m_transport; }

  private:
    ClockTransport* m_transport = nullptr;
    std::unique_ptr<ClockTransport> m_own;
    std::optional<TMultiClockConnection::Link> m_registered;
};

}  // namespace server::terminals
