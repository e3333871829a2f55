#pragma once
// NdkLinkOptions and NdkLink: the TCP link an NDK driver opens for one
// operation (the terminals' shared DeviceTcpLink). The port and the waits
// are options (tests point them at a simulator and shorten them).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "server/terminals/device_tcp_link.h"
#include "server/terminals/multi_clock_device.h"
#include "server/terminals/ndk/ndk_exchange.h"
#include "server/terminals/ndk/ndk_frames.h"

namespace server::terminals::ndk {

struct NdkLinkOptions {
    uint16_t port = kNdkPort;
    // Unset: the family's own waits.
    std::optional<NdkTimeouts> timeouts;
};

using NdkLink = DeviceTcpLink;

// COM_PORT "TCP/IP": the terminal is reached over TCP, else through the
// connection's vendor control.
bool isTcpMode(const TMultiClockDevice& device);

}  // namespace server::terminals::ndk
