// TCP and UDP links to terminals.

#include "server/terminals/socket_transports.h"

#include <unistd.h>

#include <algorithm>

#include "server/terminals/deadline_io.h"

namespace server::terminals {

namespace {

// The longest single wait in receiveDatagram, and so about how long an interruption can go
// unnoticed there.
constexpr Milliseconds kSlice{200};

}  // namespace

// --- TCP

TcpTransport::TcpTransport(std::string host, uint16_t port, Milliseconds connectTimeout)
    : m_host(std::move(host)), m_port(port), m_connectTimeout(connectTimeout) {}

// Takes over a socket that is already connected. If assign fails, m_socket does not own the
// descriptor, so it is closed by hand to avoid a leak.
TcpTransport::TcpTransport(asio::ip::tcp protocol,
                           asio::ip::tcp::socket::native_handle_type accepted)
    : m_port(0), m_connectTimeout(0), m_accepted(true) {
    std::error_code error;
    m_socket.assign(protocol, accepted, error);
    if (error) ::close(accepted);
    setLastError(error);
}

TcpTransport::~TcpTransport() {
    close();
}

bool TcpTransport::open() {
    // An accepted connection cannot be dialled again from this side: open() only tells whether it
    // is still there, and once closed it stays closed.
    if (m_accepted) return isOpen();
    close();
    clearPending();
    std::error_code error;
    // A numeric address is used as it is. Only when it does not parse is the host looked up as a
    // name, and the first result is taken.
    const auto address = asio::ip::make_address(m_host, error);
    asio::ip::tcp::endpoint endpoint;
    if (!error) {
        endpoint = {address, m_port};
    } else {
        asio::ip::tcp::resolver resolver(m_io);
        auto results = resolver.resolve(m_host, std::to_string(m_port), error);
        if (error || results.empty()) {
            setLastError(error ? error : asio::error::host_not_found);
            return false;
        }
        endpoint = *results.begin();
    }
    bool done = false;
    // The handler writes to locals of this call, so it must have run, or been dropped, before
    // open() returns.
    m_socket.async_connect(endpoint, [&](const std::error_code& e) {
        error = e;
        done = true;
    });
    if (!runWithDeadline(m_io, done, m_connectTimeout,
                         [&](std::error_code& ec) { m_socket.close(ec); })) {
        // Set after the wait, so that a timeout is reported as such and not as the aborted
        // operation that closing the socket causes.
        error = asio::error::timed_out;
    }
    if (error) {
        std::error_code ignored;
        m_socket.close(ignored);
        setLastError(error);
        return false;
    }
    // Sends short frames at once instead of holding them back to join them with later ones. A
    // failure here does not fail the open.
    m_socket.set_option(asio::ip::tcp::no_delay(true), error);
    setLastError({});
    return true;
}

void TcpTransport::close() {
    std::error_code ignored;
    if (m_socket.is_open()) {
        // Ends both directions before the descriptor goes. Errors are ignored, since the peer may
        // already be gone.
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }
}

bool TcpTransport::send(std::string_view bytes) {
    if (!isOpen() || interrupted()) return false;
    std::error_code error;
    const bool ok =
        writeWithDeadline(m_io, m_socket, bytes.data(), bytes.size(), kWriteTimeout, error);
    setLastError(error);
    return ok;
}

size_t TcpTransport::readSome(char* buffer, size_t size, Milliseconds timeout,
                              std::error_code& error) {
    if (!isOpen()) {
        error = asio::error::not_connected;
        return 0;
    }
    return readSomeWithDeadline(m_io, m_socket, buffer, size, timeout, error);
}

// An error while asking counts as nothing waiting.
size_t TcpTransport::systemWaiting() {
    std::error_code ignored;
    return m_socket.available(ignored);
}

// --- UDP

UdpTransport::UdpTransport(std::string host, uint16_t port, uint16_t localPort)
    : m_host(std::move(host)), m_port(port), m_localPort(localPort) {}

UdpTransport::~UdpTransport() {
    close();
}

// Exchanges nothing with the terminal: success means that the local socket is bound, not that
// anyone answers. The host must be a numeric address, as no name is looked up here.
bool UdpTransport::open() {
    close();
    std::error_code error;
    const auto address = asio::ip::make_address(m_host, error);
    if (error) {
        m_lastError = error.value();
        return false;
    }
    m_peer = {address, m_port};
    m_socket.open(m_peer.protocol(), error);
    if (!error) {
        // A local port of 0 lets the system choose a free one.
        m_socket.bind({m_peer.protocol(), m_localPort}, error);
    }
    if (error) {
        std::error_code ignored;
        m_socket.close(ignored);
        m_lastError = error.value();
        return false;
    }
    m_lastError = 0;
    return true;
}

void UdpTransport::close() {
    std::error_code ignored;
    m_socket.close(ignored);
}

bool UdpTransport::send(std::string_view bytes) {
    if (!isOpen() || m_interrupted.load()) return false;
    std::error_code error;
    m_socket.send_to(asio::buffer(bytes.data(), bytes.size()), m_peer, 0, error);
    m_lastError = error ? error.value() : 0;
    return !error;
}

// Appends one datagram from the terminal to `out`. Answers false at the deadline, on an
// interruption, on a closed socket or on a receive error; only the last of these sets m_lastError.
bool UdpTransport::receiveDatagram(std::chrono::steady_clock::time_point deadline,
                                   std::string& out) {
    // Larger than any UDP payload, so a datagram is not cut short.
    char buffer[65536];
    while (isOpen() && !m_interrupted.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - now);
        bool done = false;
        std::error_code error;
        size_t got = 0;
        asio::ip::udp::endpoint sender;
        m_socket.async_receive_from(asio::buffer(buffer), sender,
                                    [&](const std::error_code& e, size_t n) {
                                        error = e;
                                        got = n;
                                        done = true;
                                    });
        // With 500 ms left the waits are 200, 200 and 100 ms. A slice that ends without data is no
        // failure: the loop checks the interruption and the deadline again.
        if (!runWithDeadline(m_io, done, std::min(left, kSlice),
                             [&](std::error_code& ec) { m_socket.cancel(ec); })) {
            continue;
        }
        if (error) {
            m_lastError = error.value();
            return false;
        }
        // A stranger's datagram is dropped without extending the deadline.
        if (sender != m_peer) continue;  // not our terminal
        out.append(buffer, got);
        m_lastError = 0;
        return true;
    }
    return false;
}

// The terminator is ignored: one datagram counts as one whole message, whatever it ends with.
bool UdpTransport::receiveTerminated(Milliseconds timeout, std::string_view, std::string& out) {
    return receiveDatagram(std::chrono::steady_clock::now() + timeout, out);
}

// One deadline covers all the datagrams. They are added whole, so `out` can grow by more than
// `count`: asked for 10, datagrams of 6 and 8 bytes give 14. After a timeout the bytes that did
// arrive are still handed over, with false.
bool UdpTransport::receiveCount(size_t count, Milliseconds timeout, std::string& out) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string got;
    while (got.size() < count) {
        if (!receiveDatagram(deadline, got)) break;
    }
    out += got;
    return got.size() >= count;
}

size_t UdpTransport::waitingData() {
    std::error_code ignored;
    return isOpen() ? m_socket.available(ignored) : 0;
}

// Discards nothing: datagrams the system already holds can still be received.
void UdpTransport::flush() {}

}  // namespace server::terminals
