#pragma once
// TcpListener: accepts TCP connections on one address and port and hands
// each, as an AsioConnection with the listener's limits, to its accept
// handler (which sets the connection's frame and close handlers and starts
// it).
//
// Ownership: the listener owns its acceptor; connections live on their own
// (see AsioConnection). Stop() closes the acceptor; it does not close the
// accepted connections (their owner ends them).
// Threads: open() and stop() from the start-up thread; the accept handler
// runs on the io_context's threads, on the listener's strand. A failed accept is logged
// and tried again 100 ms later; an exception out of the accept handler is
// logged and the listener goes on accepting.

#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "server/app/net/asio_connection.h"

namespace server::net {

class TcpListener : public std::enable_shared_from_this<TcpListener> {
  public:
    using AcceptHandler = std::function<void(std::shared_ptr<AsioConnection>)>;

    TcpListener(asio::io_context& io, ConnectionLimits limits, AcceptHandler onAccept);

    // Binds and listens (port 0: an ephemeral port); answers the error.
    std::error_code open(const std::string& address, uint16_t port);
    void stop();
    uint16_t localPort() const { return m_port; }

  private:
    void acceptNext();

    asio::io_context& m_io;
    asio::strand<asio::io_context::executor_type> m_strand;
    asio::ip::tcp::acceptor m_acceptor;  // on the strand once open
    asio::steady_timer m_retryTimer;     // spaces out accepts after an error
    const ConnectionLimits m_limits;
    AcceptHandler m_onAccept;
    uint16_t m_port = 0;
};

}  // namespace server::net
