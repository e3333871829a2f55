#pragma once
// The terminal simulators' framework: a simulated terminal is a protocol
// object (what it answers to the bytes it received) served over one of the
// endpoints of sim_endpoints.h: TCP or UDP on 127.0.0.1, HTTP, or a
// pseudo-terminal pair standing for a serial line. The framework adds the
// faults a real terminal shows (SimFaults): a dropped connection, late
// answers, garbage instead of an answer, or no answer at all.
//
// A family's simulator derives from SimProtocol and keeps its terminal's
// state (clock, stored punches, names) in a SimTerminalState, which tests
// script before and read after a driver call.
//
// Threads: an endpoint calls its protocol from its own thread; tests touch
// the state and the faults from theirs (both are locked / atomic).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/date_time.h"

namespace sim {

// One punch a simulated terminal holds.
struct SimPunch {
    int64_t card = 0;
    protocol::CivilDateTime when;
};

// What a simulated terminal remembers. Locked: endpoint and test threads.
class SimTerminalState {
  public:
    void addPunch(int64_t card, protocol::CivilDateTime when);
    // Punches not yet marked read.
    std::vector<SimPunch> unread() const;
    std::vector<SimPunch> all() const;
    // Marks the first n unread punches read; answers how many were.
    size_t markRead(size_t n);
    size_t readCount() const;

    // The terminal's clock: the machine's plus an offset.
    protocol::DateTime clock() const;
    void setClock(protocol::DateTime value);
    void setClockOffset(std::chrono::milliseconds offset);
    std::chrono::milliseconds clockOffset() const;
    int clockSets() const;

    void setUserName(int64_t number, std::string name);
    std::map<int64_t, std::string> userNames() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<SimPunch> m_punches;
    size_t m_read = 0;
    std::chrono::milliseconds m_offset{0};
    int m_clockSets = 0;
    std::map<int64_t, std::string> m_names;
};

// Faults of the next answers; any thread may set them at any time.
struct SimFaults {
    // Closes the connection instead of sending answer number n (counted from
    // 1 over the endpoint's life); 0: never.
    std::atomic<int> dropAtAnswer{0};
    // Cuts the answer that is dropped after this many bytes (0: none sent).
    std::atomic<int> dropAfterBytes{0};
    // Waits this long before every answer.
    std::atomic<int> delayMs{0};
    // Sends these bytes instead of the next answer (once).
    std::string garbage;  // guarded by mutex
    std::mutex mutex;
    // Reads requests and never answers.
    std::atomic<bool> hang{false};

    void setGarbage(std::string bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        garbage = std::move(bytes);
    }
    std::string takeGarbage() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(garbage, {});
    }
};

class SimProtocol {
  public:
    virtual ~SimProtocol() = default;
    // Consumes one complete request from the front of `input` and appends
    // its answer to `answer` (which may stay empty). Answers the bytes
    // consumed; 0 when `input` holds no complete request yet.
    virtual size_t handle(std::string_view input, std::string& answer) = 0;
    // A new connection (stream endpoints) begins.
    virtual void connected() {}
    // What a terminal sends of its own accord (a punch it pushes) while the
    // line is idle; stream endpoints ask about every 50 ms. Appends to `out`.
    virtual void unsolicited(std::string& out) { (void)out; }
};

}  // namespace sim
