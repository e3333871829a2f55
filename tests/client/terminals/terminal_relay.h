#pragma once
// A terminal where the server looks for it: the server's drivers connect to
// a family's own port (4370 for ZK terminals), while a simulator listens on
// an ephemeral port of 127.0.0.1. The relay listens on the family's port of
// a loopback address of its own (127.39.x.y, the first one free) and copies
// bytes both ways between each connection and the simulator, one
// connection at a time, in its own thread. stop() (or the destructor) ends
// it within ~50 ms.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace client::testing {

class TerminalRelay {
  public:
    TerminalRelay(uint16_t publicPort, uint16_t simulatorPort) : m_simPort(simulatorPort) {
        for (int attempt = 0; attempt < 200 && m_listen < 0; ++attempt) {
            const int host = (::getpid() + attempt) % 250 + 2;
            const std::string address =
                "127.39." + std::to_string(1 + attempt / 250) + "." + std::to_string(host);
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(publicPort);
            ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                ::listen(fd, 8) == 0) {
                m_listen = fd;
                m_address = address;
            } else {
                ::close(fd);
            }
        }
        if (m_listen >= 0) m_thread = std::thread([this] { run(); });
    }
    ~TerminalRelay() { stop(); }
    TerminalRelay(const TerminalRelay&) = delete;
    TerminalRelay& operator=(const TerminalRelay&) = delete;

    bool ok() const { return m_listen >= 0; }
    const std::string& address() const { return m_address; }
    int connections() const { return m_connections.load(); }
    void stop() {
        m_stopping = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listen >= 0) ::close(m_listen);
        m_listen = -1;
    }

  private:
    void run() {
        while (!m_stopping) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++m_connections;
            const int sim = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(m_simPort);
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(sim, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) pump(client, sim);
            ::close(sim);
            ::close(client);
        }
    }
    // Copies both ways until either side closes or the relay stops.
    void pump(int a, int b) {
        char buffer[8192];
        while (!m_stopping) {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
                if (n <= 0) return;
                const int to = i == 0 ? b : a;
                for (ssize_t sent = 0; sent < n;) {
                    const ssize_t w = ::write(to, buffer + sent, size_t(n - sent));
                    if (w <= 0) return;
                    sent += w;
                }
            }
        }
    }

    uint16_t m_simPort;
    int m_listen = -1;
    std::string m_address;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

}  // namespace client::testing
