#pragma once
// The network links of the terminals over Asio: TcpTransport, a client
// connection to a terminal (connect, writes and reads each with a deadline),
// and UdpTransport, a socket bound to one terminal's address (every send is
// one datagram to it; a read takes one datagram from it, others dropped).
// Threads: as ClockTransport.

#include <asio.hpp>
#include <cstdint>
#include <string>

#include "server/terminals/buffered_transport.h"

namespace server::terminals {

inline constexpr Milliseconds kConnectTimeout{3000};
inline constexpr Milliseconds kWriteTimeout{3000};

class TcpTransport final : public BufferedTransport {
  public:
    TcpTransport(std::string host, uint16_t port, Milliseconds connectTimeout = kConnectTimeout);
    // A connection a listener accepted (the transport takes the handle);
    // open() answers whether it is still open, it never reconnects.
    TcpTransport(asio::ip::tcp protocol, asio::ip::tcp::socket::native_handle_type accepted);
    ~TcpTransport() override;

    bool open() override;
    bool isOpen() const override { return m_socket.is_open(); }
    void close() override;
    bool send(std::string_view bytes) override;

  protected:
    size_t readSome(char* buffer, size_t size, Milliseconds timeout,
                    std::error_code& error) override;
    size_t systemWaiting() override;

  private:
    std::string m_host;
    uint16_t m_port;
    Milliseconds m_connectTimeout;
    bool m_accepted = false;
    asio::io_context m_io;
    asio::ip::tcp::socket m_socket{m_io};
};

class UdpTransport final : public ClockTransport {
  public:
    // localPort 0: any free port.
    UdpTransport(std::string host, uint16_t port, uint16_t localPort = 0);
    ~UdpTransport() override;

    bool open() override;
    bool isOpen() const override { return m_socket.is_open(); }
    void close() override;
    bool send(std::string_view bytes) override;
    // One datagram from the peer (the terminator is not looked for inside it).
    bool receiveTerminated(Milliseconds timeout, std::string_view terminator,
                           std::string& out) override;
    // Datagrams until `count` bytes arrived.
    bool receiveCount(size_t count, Milliseconds timeout, std::string& out) override;
    size_t waitingData() override;
    void flush() override;
    int lastError() const override { return m_lastError; }
    void interrupt() override { m_interrupted.store(true); }

  private:
    bool receiveDatagram(std::chrono::steady_clock::time_point deadline, std::string& out);

    std::string m_host;
    uint16_t m_port;
    uint16_t m_localPort;
    asio::io_context m_io;
    asio::ip::udp::socket m_socket{m_io};
    asio::ip::udp::endpoint m_peer;
    int m_lastError = 0;
    std::atomic<bool> m_interrupted{false};
};

}  // namespace server::terminals
