#pragma once
// A simulated Varnolet USB bridge on 127.0.0.1 (an HTTP server on an
// ephemeral port, the framework's HTTP protocol over a TCP endpoint). Its
// answers put three lines before the value and two after it; the event
// lists hold one record line per punch, card in field 3 and time in field 7.
// GeneralLogDataReaded marks every unread punch read, as the real bridge
// does, including punches that arrived after the list was read.
//
// Tests script punches and the clock through state(), replace the answer
// of a verb by a body of their own (setAnswer), make a punch arrive right
// after the next event list is served (arriveAfterNextList), and inject
// the framework's faults.
//
// Threads: the endpoint's thread answers; tests script and read from theirs.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/sim/sim_endpoints.h"
#include "tests/sim/sim_http.h"
#include "tests/sim/sim_protocol.h"

namespace sim {

class WisonBridgeSimulator {
  public:
    WisonBridgeSimulator();
    ~WisonBridgeSimulator();

    uint16_t port() const { return m_endpoint->port(); }
    // "127.0.0.1:<port>", the IP column of a terminal behind this bridge.
    std::string address() const;
    SimFaults& faults() { return m_endpoint->faults(); }
    SimTerminalState& state() { return m_state; }

    // Answers `body` to "/<verb>" from now on.
    void setAnswer(const std::string& verb, std::string body);
    void arriveAfterNextList(SimPunch punch);
    // Requests received, as "/<verb>", in order.
    std::vector<std::string> requests() const;
    int requestsOf(const std::string& target) const;

    // The bridge's frame around value lines.
    static std::string framed(const std::vector<std::string>& lines);
    static std::string recordLine(const SimPunch& punch);

  private:
    SimHttpAnswer Answer(const SimHttpRequest& request);

    SimTerminalState m_state;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_answers;  // guarded by m_mutex
    std::optional<SimPunch> m_late;                // guarded by m_mutex
    std::vector<std::string> m_requests;           // guarded by m_mutex
    SimHttpProtocol m_protocol;
    std::unique_ptr<SimTcpEndpoint> m_endpoint;
};

}  // namespace sim
