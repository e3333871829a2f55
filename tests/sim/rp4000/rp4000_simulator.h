#pragma once
// A serial line of simulated RP4000 terminals (frames of
// server/terminals/rp4000/rp4000_frames.h) on a pseudo-terminal pair: the
// driver opens port() as its serial port. Each terminal of the line has
// its address, clock and punches; once pushing starts, a terminal pushes
// its oldest unread punch and waits for the acknowledgement: FF marks it
// read, anything else (or silence) has it pushed again after the repush
// delay. One push is outstanding on the line at a time. Lines queued by
// pushLine go out first, as they are (noise, broken frames).
//
// Answers: clock reading and identity to a type-0 request (every terminal,
// in address order), FF to a set-clock frame for its address.
//
// Threads: the endpoint's thread answers and pushes; tests script and read
// from theirs.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/sim/sim_endpoints.h"
#include "tests/sim/sim_protocol.h"

namespace sim {

class Rp4000Simulator final : public SimProtocol {
  public:
    explicit Rp4000Simulator(std::vector<int> addresses = {1});
    ~Rp4000Simulator() override;

    const std::string& port() const { return m_endpoint->slaveName(); }
    SimFaults& faults() { return m_endpoint->faults(); }
    // The terminal of that address (one of the constructor's).
    SimTerminalState& terminal(int address);

    // From now on the terminals push their unread punches.
    void startPushing();
    // Sent before the next punch, followed by CR LF.
    void pushLine(std::string line);
    void setRepushAfter(std::chrono::milliseconds delay);
    // Echoes every line it receives before answering (some line adapters do).
    void setEcho(bool on);

    // Every line received (without CR LF), and the acknowledgements among
    // them as (address, value).
    std::vector<std::string> received() const;
    std::vector<std::pair<int, int>> acks() const;
    // Lines sent of the terminals' own accord.
    std::vector<std::string> pushed() const;

    size_t handle(std::string_view input, std::string& answer) override;
    void unsolicited(std::string& out) override;

  private:
    struct Terminal {
        int address = 0;
        SimTerminalState state;
        bool awaiting = false;  // a push not yet acknowledged with FF
        std::chrono::steady_clock::time_point pushedAt;
    };
    Terminal* find(int address);                           // needs m_mutex
    void answer(std::string_view line, std::string& out);  // needs m_mutex

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Terminal>> m_terminals;
    std::deque<std::string> m_lines;
    bool m_pushing = false;
    bool m_echo = false;
    std::chrono::milliseconds m_repushAfter{5000};
    std::vector<std::string> m_received;
    std::vector<std::pair<int, int>> m_acks;
    std::vector<std::string> m_pushed;
    std::unique_ptr<SimPtyEndpoint> m_endpoint;  // last: stops first
};

}  // namespace sim
