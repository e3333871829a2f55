/*
 * Listens on a loopback port and runs the session callback for each accepted connection in its own
 * thread, taking the next one only when the callback has returned. Reads and accepts wait in short
 * polls, which lets the thread notice the stop flag that another thread sets.
 */
#include "tests/sim/ndk/ndk_loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace sim {

namespace {

constexpr int kPollMs = 50;

}  // namespace

NdkLoopbackServer::NdkLoopbackServer(std::function<void(int)> session)
    : m_session(std::move(session)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0) throw std::runtime_error("socket");
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel choose a free port, which getsockname reads back below.
    address.sin_port = 0;
    // The destructor does not run for a constructor that throws, so the listener is closed by hand
    // here.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0) {
        ::close(m_listener);
        throw std::runtime_error("bind/listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, because run() uses the listener at once.
    m_thread = std::thread([this] { run(); });
}

NdkLoopbackServer::~NdkLoopbackServer() {
    stop();
}

void NdkLoopbackServer::stop() {
    // The order matters: the thread polls the listener until it ends, so the join precedes the
    // close. A second call finds nothing to join or close, so the destructor may follow an
    // explicit stop().
    m_stopping.store(true);
    if (m_thread.joinable()) m_thread.join();
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    }
}

void NdkLoopbackServer::run() {
    while (!m_stopping.load()) {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0) continue;
        const int socket = ::accept(m_listener, nullptr, nullptr);
        if (socket < 0) continue;
        ++m_connections;
        m_session(socket);
        ::close(socket);
    }
}

bool NdkLoopbackServer::readExact(int socket, std::span<uint8_t> out,
                                  std::chrono::milliseconds timeout) const {
    // One deadline covers the whole read; bytes trickling in do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t done = 0;
    while (done < out.size()) {
        if (m_stopping.load() || std::chrono::steady_clock::now() >= deadline) return false;
        pollfd waiting{socket, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0) continue;
        const ssize_t got = ::recv(socket, out.data() + done, out.size() - done, 0);
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool NdkLoopbackServer::writeAll(int socket, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; SIGPIPE would by default kill
        // the test process. send may take only part, hence the loop.
        const ssize_t sent = ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace sim
