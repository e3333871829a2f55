#pragma once
// A TCP relay on 127.0.0.1 (a port the system gave it: port()) to a server
// on 127.0.0.1, which a test switches silent and back. Silent, it relays
// nothing in either direction and leaves what was sent waiting in the
// sockets; it still accepts new connections and relays nothing on them
// either. The peers' TCP stacks keep acknowledging, as with a host that
// hangs or a network that drops everything while the connections stay up.
// Relaying again, it delivers what waited and relays on. Everything ends
// with the object. Threads: made, switched and destroyed on one thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace test_support {

class SilentRelay {
  public:
    explicit SilentRelay(uint16_t targetPort) : m_target(targetPort) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) ||
            ::listen(m_listener, 64) ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length))
            throw std::runtime_error("no listener for the relay");
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptForever(); });
    }
    ~SilentRelay() {
        m_stop.store(true);
        m_acceptor.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::thread& pump : m_pumps) pump.join();
        ::close(m_listener);
    }
    SilentRelay(const SilentRelay&) = delete;
    SilentRelay& operator=(const SilentRelay&) = delete;

    uint16_t port() const { return m_port; }
    void setSilent(bool silent) { m_silent.store(silent); }

  private:
    static sockaddr_in loopback(uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    void acceptForever() {
        while (!m_stop.load()) {
            pollfd wait{m_listener, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0) continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in target = loopback(m_target);
            if (server < 0 ||
                ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target)) {
                ::close(client);
                if (server >= 0) ::close(server);
                continue;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pumps.emplace_back([this, client, server] { pump(client, server); });
        }
    }

    // Both directions of one connection, until either side closes or the
    // relay ends; nothing is read while silent.
    void pump(int client, int server) {
        char buffer[65536];
        bool open = true;
        while (open && !m_stop.load()) {
            if (m_silent.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(ends, 2, 50) <= 0) continue;
            for (int i = 0; i < 2 && open && !m_silent.load(); ++i) {
                if (!ends[i].revents) continue;
                const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    open = false;
                    break;
                }
                const int to = i == 0 ? server : client;
                for (ssize_t sent = 0; sent < got && open;) {
                    const ssize_t n =
                        ::send(to, buffer + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
                    if (n <= 0) open = false;
                    sent += n > 0 ? n : 0;
                }
            }
        }
        ::close(client);
        ::close(server);
    }

    const uint16_t m_target;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_silent{false};
    std::mutex m_mutex;
    std::vector<std::thread> m_pumps;  // guarded by m_mutex
    std::thread m_acceptor;
};

}  // namespace test_support
