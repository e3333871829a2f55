#pragma once
// TcpListener: accepts TCP connections on one address and port and hands
// each, as an AsioConnection, to its accept handler (which sets the
// connection's frame and close handlers and starts it).
//
// Ownership: the listener owns its acceptor; connections live on their own
// (see AsioConnection). Stop() closes the acceptor; it does not close the
// accepted connections (the program ends the sessions itself).
// Threads: open() and stop() from the start-up thread; the accept handler
// runs on the io_context's threads.

#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "server/app/net/asio_connection.h"

namespace server::app {

class TcpListener : public std::enable_shared_from_this<TcpListener> {
  public:
    using AcceptHandler = std::function<void(std::shared_ptr<AsioConnection>)>;

    TcpListener(asio::io_context& io, uint32_t maxFrameBytes, AcceptHandler onAccept);

    // Binds and listens (port 0: an ephemeral port); answers the error.
    std::error_code open(const std::string& address, uint16_t port);
    void stop();
    uint16_t localPort() const { return m_port; }

  private:
    void acceptNext();

    asio::io_context& m_io;
    asio::ip::tcp::acceptor m_acceptor;
    const uint32_t m_maxFrameBytes;
    AcceptHandler m_onAccept;
    uint16_t m_port = 0;
};

}  // namespace server::app
