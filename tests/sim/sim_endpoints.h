#pragma once
// Where a simulated terminal listens: SimTcpEndpoint (127.0.0.1, an
// ephemeral port, one connection served at a time), SimTcpClientEndpoint
// (a terminal that opens the connection itself, to a server's listener on
// 127.0.0.1, from a chosen loopback address), SimUdpEndpoint (one
// datagram is one request; answers go back to its sender), SimPtyEndpoint
// (the master side of a pseudo-terminal pair; the driver opens slaveName()
// as its serial port). HTTP is SimHttpProtocol (sim_http.h) served over a
// TCP endpoint. Each endpoint runs one thread that applies the faults
// (SimFaults) to the protocol's answers; stop() ends it within ~50 ms.
//
// Ownership: an endpoint refers to its protocol, which must outlive it.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "tests/sim/sim_protocol.h"

namespace sim {

class SimEndpoint {
  public:
    explicit SimEndpoint(SimProtocol& protocol) : m_protocol(protocol) {}
    virtual ~SimEndpoint();
    SimEndpoint(const SimEndpoint&) = delete;
    SimEndpoint& operator=(const SimEndpoint&) = delete;

    SimFaults& faults() { return m_faults; }
    // Answers sent (or dropped) so far.
    int answers() const { return m_answers.load(); }
    // Connections accepted so far (stream endpoints).
    int connections() const { return m_connections.load(); }
    void stop();

  protected:
    // Serves one stream until the peer closes it, a fault drops it or the
    // endpoint stops. The caller closes the descriptor.
    void serveStream(int fd);
    // The answer after the faults: false when nothing is to be sent.
    // `cutAt` is set when the connection is to be dropped after that many
    // bytes of the answer.
    bool applyFaults(std::string& answer, int& cutAt);
    bool waitReadable(int fd);  // false on stop or timeout slice
    bool stopping() const { return m_stopping.load(); }
    void sleepUnlessStopping(int ms);

    SimProtocol& m_protocol;
    SimFaults m_faults;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_answers{0};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

class SimTcpEndpoint final : public SimEndpoint {
  public:
    explicit SimTcpEndpoint(SimProtocol& protocol);
    ~SimTcpEndpoint() override;
    uint16_t port() const { return m_port; }

  private:
    void run();
    int m_listen = -1;
    uint16_t m_port = 0;
};

class SimTcpClientEndpoint final : public SimEndpoint {
  public:
    // Connects from `localAddress` (any 127.x.y.z is loopback) to
    // 127.0.0.1:port and serves that one connection.
    SimTcpClientEndpoint(SimProtocol& protocol, uint16_t port,
                         std::string localAddress = "127.0.0.1");
    ~SimTcpClientEndpoint() override;
    // The connection ended (closed by the server) or could not be made.
    bool closed() const { return m_closed.load(); }

  private:
    void run();
    uint16_t m_port;
    std::string m_localAddress;
    std::atomic<bool> m_closed{false};
};

class SimUdpEndpoint final : public SimEndpoint {
  public:
    explicit SimUdpEndpoint(SimProtocol& protocol);
    ~SimUdpEndpoint() override;
    uint16_t port() const { return m_port; }

  private:
    void run();
    int m_socket = -1;
    uint16_t m_port = 0;
};

class SimPtyEndpoint final : public SimEndpoint {
  public:
    explicit SimPtyEndpoint(SimProtocol& protocol);
    ~SimPtyEndpoint() override;
    const std::string& slaveName() const { return m_slaveName; }

  private:
    void run();
    int m_master = -1;
    int m_slave = -1;  // kept open so the line stays up between the driver's opens
    std::string m_slaveName;
};

}  // namespace sim
