/*
 * Creates the TCP transport to the device's address and gives it to the connection's registration,
 * or to the link itself when the device has no connection.
 */
#include "server/terminals/device_tcp_link.h"

#include "server/terminals/socket_transports.h"

namespace server::terminals {

DeviceTcpLink::DeviceTcpLink(TMultiClockDevice& device, uint16_t port) {
    auto transport = std::make_unique<TcpTransport>(device.Row().IP, port);
    // Taken before the move below empties the local pointer; the transport keeps its address.
    m_transport = transport.get();
    if (device.Connection())
        m_registered.emplace(*device.Connection(), std::move(transport));
    else
        m_own = std::move(transport);
}

}  // namespace server::terminals
