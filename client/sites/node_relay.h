#pragma once
// TNodeRelay: the client's relay for a remote node exchange. While an
// exchange runs, the client listens on a local port (6502 by default) and
// forwards every connection it accepts to the remote node's port, so that
// its own server reaches the remote node through the client's machine (a
// dial-up connection the client made, or a network only the client sees).
//
// Only the client's own server may use it: the relay listens on the local
// address of the client's connection to its server (loopback when both run
// on one machine) and closes at once any connection from another address.
// Open binds synchronously (an error text when the port is taken); Close
// (also the destructor) stops accepting, cuts every forwarded connection
// and joins the relay's thread.
//
// Threads: the relay runs its sockets on a thread of its own; Open, Close
// and the counters may be called from any one thread (the main thread).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace client::sites {

inline constexpr uint16_t kRelayPort = 6502;
inline constexpr uint16_t kNodePort = 6501;

class TNodeRelay {
  public:
    TNodeRelay();
    ~TNodeRelay();
    TNodeRelay(const TNodeRelay&) = delete;
    TNodeRelay& operator=(const TNodeRelay&) = delete;

    // Listens on bindAddress:port (0: a free port) and forwards the
    // connections from allowedPeer to targetHost:targetPort. False with the
    // reason in *error when it cannot listen or the addresses do not read.
    bool Open(const std::string& bindAddress, uint16_t port, const std::string& allowedPeer,
              const std::string& targetHost, uint16_t targetPort, std::string* error);
    void Close();
    bool IsOpen() const { return m_open; }
    // The port it listens on (0 when closed).
    uint16_t Port() const { return m_port; }
    int Forwarded() const { return m_forwarded->load(); }
    int Refused() const { return m_refused->load(); }

  private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    bool m_open = false;
    uint16_t m_port = 0;
    std::shared_ptr<std::atomic<int>> m_forwarded;
    std::shared_ptr<std::atomic<int>> m_refused;
};

// "host" or "host:port" into its parts (port: defaultPort when none).
bool SplitHostPort(const std::string& text, uint16_t defaultPort, std::string& host,
                   uint16_t& port);

}  // namespace client::sites
