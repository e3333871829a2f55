// Accepting TCP connections.

#include "server/app/net/tcp_listener.h"

namespace server::app {

TcpListener::TcpListener(asio::io_context& io, uint32_t maxFrameBytes, AcceptHandler onAccept)
    : m_io(io), m_acceptor(io), m_maxFrameBytes(maxFrameBytes), m_onAccept(std::move(onAccept)) {}

std::error_code TcpListener::open(const std::string& address, uint16_t port) {
    std::error_code error;
    asio::ip::address ip = asio::ip::make_address(address, error);
    if (error) return error;
    asio::ip::tcp::endpoint endpoint(ip, port);
    m_acceptor.open(endpoint.protocol(), error);
    if (error) return error;
    m_acceptor.set_option(asio::socket_base::reuse_address(true), error);
    m_acceptor.bind(endpoint, error);
    if (!error) m_acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        std::error_code ignored;
        m_acceptor.close(ignored);
        return error;
    }
    m_port = m_acceptor.local_endpoint(error).port();
    acceptNext();
    return {};
}

void TcpListener::acceptNext() {
    m_acceptor.async_accept(
        [self = shared_from_this()](const std::error_code& error, asio::ip::tcp::socket socket) {
            if (error == asio::error::operation_aborted || !self->m_acceptor.is_open()) return;
            if (!error) {
                auto connection =
                    std::make_shared<AsioConnection>(std::move(socket), self->m_maxFrameBytes);
                self->m_onAccept(std::move(connection));
            }
            self->acceptNext();
        });
}

void TcpListener::stop() {
    asio::post(m_io, [self = shared_from_this()] {
        std::error_code ignored;
        self->m_acceptor.close(ignored);
    });
}

}  // namespace server::app
