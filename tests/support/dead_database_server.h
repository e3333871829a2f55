#pragma once
// A "database server" for tests that never answers, on 127.0.0.1 and a port
// the system gave it (port()). Silent: it accepts every connection and never
// writes (a server that hangs). Dropping: it never accepts and its backlog is
// full, so the kernel drops every later connection attempt (a host that is
// off, a firewall that drops). Everything ends with the object.
// Threads: made and destroyed on one thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace test_support {

class DeadDatabaseServer {
  public:
    enum class Kind { Silent, Dropping };

    explicit DeadDatabaseServer(Kind kind) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) ||
            ::listen(m_listener, kind == Kind::Silent ? 64 : 0) ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length))
            throw std::runtime_error("no listener for the dead database server");
        m_port = ntohs(address.sin_port);
        if (kind == Kind::Silent) {
            m_acceptor = std::thread([this] { acceptForever(); });
        } else {
            fillBacklog(address);
        }
    }
    ~DeadDatabaseServer() {
        m_stop.store(true);
        if (m_acceptor.joinable()) m_acceptor.join();
        for (int fd : m_connections) ::close(fd);
        ::close(m_listener);
    }
    DeadDatabaseServer(const DeadDatabaseServer&) = delete;
    DeadDatabaseServer& operator=(const DeadDatabaseServer&) = delete;

    uint16_t port() const { return m_port; }

  private:
    void acceptForever() {
        while (!m_stop.load()) {
            pollfd wait{m_listener, POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0) continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_connections.push_back(fd);
        }
    }
    // Connections nobody accepts, until the kernel holds no more of them
    // (it then drops the next attempts' SYNs): a few at most.
    void fillBacklog(const sockaddr_in& address) {
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            m_connections.push_back(fd);
            pollfd wait{fd, POLLOUT, 0};
            if (::poll(&wait, 1, 500) <= 0) break;  // not established: the backlog is full
        }
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<int> m_connections;  // guarded by m_mutex while the acceptor runs
    std::thread m_acceptor;
};

}  // namespace test_support
