/*
 * Connects a simulated protocol to real sockets and a pseudo-terminal, with one thread per
 * endpoint. Streams go through serveStream(), which collects bytes and hands them to the
 * protocol's handle(); UDP hands over one datagram at a time. Both pass each non-empty answer
 * through applyFaults() before sending it. Constructors start the thread last, once the
 * descriptors are ready, and destructors call stop() before closing them.
 */
#include "tests/sim/sim_endpoints.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace sim {

namespace {

// Longest single wait for input, and so the longest time before a waiting thread looks at the stop
// flag again.
constexpr int kSliceMs = 50;

// Takes the port in host byte order; port 0 lets the system choose a free one.
sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Needed because the endpoints bind to port 0 and learn the chosen port only afterwards.
uint16_t boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// write() may accept only part of the data, so the rest is offered again. False means the stream
// can no longer be used.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

// --- base

SimEndpoint::~SimEndpoint() {
    stop();
}

// Can be called repeatedly, since a joined thread is no longer joinable. It must not be called
// from the endpoint's own thread, which cannot join itself.
void SimEndpoint::stop() {
    m_stopping.store(true);
    if (m_thread.joinable()) m_thread.join();
}

// Sleeps in steps of at most 10 ms, so a long reply delay does not hold up stop().
void SimEndpoint::sleepUnlessStopping(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    }
}

// A hang-up also makes poll() return above 0, so the read that follows can report the end of the
// stream.
bool SimEndpoint::waitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return !stopping() && ::poll(&p, 1, kSliceMs) > 0;
}

// Works on an answer the protocol has already formed, so the simulated terminal has acted on the
// request even when its answer is held back or cut.
bool SimEndpoint::applyFaults(std::string& answer, int& cutAt) {
    cutAt = -1;
    // Counted before any fault, starting at 1, so answers swallowed by a hang also move the number
    // that dropAtAnswer is compared with.
    const int number = ++m_answers;
    if (m_faults.hang.load()) return false;
    if (const int delay = m_faults.delayMs.load()) sleepUnlessStopping(delay);
    // Garbage replaces the whole answer, and a cut below is then measured on the garbage.
    if (std::string garbage = m_faults.takeGarbage(); !garbage.empty()) answer = garbage;
    if (m_faults.dropAtAnswer.load() == number) {
        // Limited to the answer's length: dropAfterBytes 10 with a 6-byte answer sends all 6 and
        // then drops the connection.
        cutAt = std::min<int>(m_faults.dropAfterBytes.load(), static_cast<int>(answer.size()));
    }
    return true;
}

void SimEndpoint::serveStream(int fd) {
    m_protocol.connected();
    // Holds what the protocol has not used yet, and is lost when the stream ends.
    std::string input;
    char buffer[4096];
    while (!stopping()) {
        if (!waitReadable(fd)) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;  // the peer closed (or the line broke)
        input.append(buffer, static_cast<size_t>(n));
        // One read may bring several requests or only part of one, so the protocol is asked until
        // it uses nothing.
        for (;;) {
            std::string answer;
            const size_t used = m_protocol.handle(input, answer);
            if (used == 0) break;
            input.erase(0, used);
            // The request was used up without a reply; it is not counted as an answer.
            if (answer.empty()) continue;
            int cutAt = -1;
            // A hang leaves the connection open and goes on reading, so the driver sees silence,
            // not a close.
            if (!applyFaults(answer, cutAt)) continue;
            if (cutAt >= 0) {
                writeAll(fd, std::string_view(answer).substr(0, static_cast<size_t>(cutAt)));
                return;  // dropped
            }
            if (!writeAll(fd, answer)) return;
        }
    }
}

// --- TCP

SimTcpEndpoint::SimTcpEndpoint(SimProtocol& protocol) : SimEndpoint(protocol) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = loopback(0);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(m_listen, 16) != 0) {
        throw std::runtime_error("simulator: cannot listen");
    }
    m_port = boundPort(m_listen);
    // Started last, as run() needs the listening socket at once.
    m_thread = std::thread([this] { run(); });
}

SimTcpEndpoint::~SimTcpEndpoint() {
    // The thread must be gone before the close, or it could poll a descriptor number that has
    // since been reused.
    stop();
    ::close(m_listen);
}

// Serves one connection to its end before accepting the next; later ones wait in the listen
// backlog.
void SimTcpEndpoint::run() {
    while (!stopping()) {
        if (!waitReadable(m_listen)) continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0) continue;
        ++m_connections;
        // Turns off Nagle's algorithm, so small answers are sent without waiting for earlier data
        // to be acknowledged.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        serveStream(fd);
        ::close(fd);
    }
}

// --- TCP, connecting

SimTcpClientEndpoint::SimTcpClientEndpoint(SimProtocol& protocol, uint16_t port,
                                           std::string localAddress)
    : SimEndpoint(protocol), m_port(port), m_localAddress(std::move(localAddress)) {
    m_thread = std::thread([this] { run(); });
}

SimTcpClientEndpoint::~SimTcpClientEndpoint() {
    stop();
}

// Makes one attempt and does not retry.
void SimTcpClientEndpoint::run() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local = loopback(0);
    ::inet_pton(AF_INET, m_localAddress.c_str(), &local.sin_addr);
    sockaddr_in server = loopback(m_port);
    // Binding first sets the source address that the server sees, which lets several simulated
    // terminals differ by address.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
        ++m_connections;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        serveStream(fd);
    }
    ::close(fd);
    // Set on every way out, so a failed connect looks the same as a finished connection;
    // connections() tells them apart.
    m_closed.store(true);
}

// --- UDP

SimUdpEndpoint::SimUdpEndpoint(SimProtocol& protocol) : SimEndpoint(protocol) {
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0);
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        throw std::runtime_error("simulator: cannot bind");
    }
    m_port = boundPort(m_socket);
    m_thread = std::thread([this] { run(); });
}

SimUdpEndpoint::~SimUdpEndpoint() {
    stop();
    ::close(m_socket);
}

void SimUdpEndpoint::run() {
    // Larger than any UDP payload, so no datagram is cut off on receipt.
    char buffer[65536];
    while (!stopping()) {
        if (!waitReadable(m_socket)) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(m_socket, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) continue;
        std::string answer;
        // The used count is ignored: whatever the protocol leaves of a datagram is not kept for
        // the next one.
        m_protocol.handle(std::string_view(buffer, static_cast<size_t>(n)), answer);
        if (answer.empty()) continue;
        int cutAt = -1;
        if (!applyFaults(answer, cutAt)) continue;
        // With no connection to drop, a cut only shortens the datagram, and a cut at 0 sends
        // nothing.
        if (cutAt >= 0) answer.resize(static_cast<size_t>(cutAt));
        if (answer.empty()) continue;  // a dropped datagram
        ::sendto(m_socket, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                 len);
    }
}

// --- pseudo-terminal

SimPtyEndpoint::SimPtyEndpoint(SimProtocol& protocol) : SimEndpoint(protocol) {
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("simulator: openpty failed");
    }
    // Raw mode keeps the terminal layer from echoing input, translating CR and LF or holding bytes
    // back until a line is complete. It is set before the thread starts reading.
    termios tio{};
    ::tcgetattr(m_slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_slave, TCSANOW, &tio);
    m_slaveName = name;
    m_thread = std::thread([this] { run(); });
}

SimPtyEndpoint::~SimPtyEndpoint() {
    stop();
    ::close(m_master);
    ::close(m_slave);
}

// After a cut, serveStream() starts afresh: connected() is called again and unused input is gone.
void SimPtyEndpoint::run() {
    // A serial line has no connection: a dropped answer only cuts that
    // answer, and the line is served again.
    while (!stopping()) serveStream(m_master);
}

}  // namespace sim
