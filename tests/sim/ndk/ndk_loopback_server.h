#pragma once
// NdkLoopbackServer: a TCP listener on 127.0.0.1 (an ephemeral port) that
// serves one connection at a time in its own thread, for the NDK terminal
// simulators. A session reads whole frames with readExact and answers with
// writeAll; both give up at a deadline, so no test hangs on a lost peer.
//
// Ownership: the server owns its socket and thread; stop() (or the
// destructor) ends both within the poll interval. Threads: the session
// handler runs in the server's thread; the public members from the test's.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

namespace sim {

class NdkLoopbackServer {
  public:
    // `session` is called for every accepted connection with its socket;
    // the server closes the socket when it returns.
    explicit NdkLoopbackServer(std::function<void(int socket)> session);
    ~NdkLoopbackServer();
    NdkLoopbackServer(const NdkLoopbackServer&) = delete;
    NdkLoopbackServer& operator=(const NdkLoopbackServer&) = delete;

    uint16_t port() const { return m_port; }
    int connections() const { return m_connections.load(); }
    void stop();
    bool stopping() const { return m_stopping.load(); }

    // Reads exactly out.size() bytes; false on end of stream, error, stop or
    // after `timeout` without them.
    bool readExact(int socket, std::span<uint8_t> out,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    static bool writeAll(int socket, std::span<const uint8_t> bytes);

  private:
    void run();

    std::function<void(int)> m_session;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

}  // namespace sim
