#pragma once
// NdkLinkOptions and NdkLink: the TCP link an NDK driver opens for one
// operation to the terminal's address. When the device has a connection
// the link is registered with it, so a server stop interrupts a wait in
// progress. The port and the waits are options (tests point them at a
// simulator and shorten them).
//
// Ownership: the link owns its transport. Threads: the operation's thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/terminals/multi_clock_connection.h"
#include "server/terminals/multi_clock_device.h"
#include "server/terminals/ndk/ndk_exchange.h"
#include "server/terminals/ndk/ndk_frames.h"

namespace server::terminals::ndk {

struct NdkLinkOptions {
    uint16_t port = kNdkPort;
    // Unset: the family's own waits.
    std::optional<NdkTimeouts> timeouts;
};

class NdkLink {
  public:
    NdkLink(TMultiClockDevice& device, uint16_t port);
    NdkLink(const NdkLink&) = delete;
    NdkLink& operator=(const NdkLink&) = delete;
    ClockTransport& operator*() const { return *m_transport; }

  private:
    ClockTransport* m_transport = nullptr;
    std::unique_ptr<ClockTransport> m_own;
    std::optional<TMultiClockConnection::Link> m_registered;
};

// COM_PORT "TCP/IP": the terminal is reached over TCP, else through the
// connection's vendor control.
bool isTcpMode(const TMultiClockDevice& device);

}  // namespace server::terminals::ndk
