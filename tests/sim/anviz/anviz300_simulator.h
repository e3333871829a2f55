#pragma once
// A simulated Anviz A300 terminal on 127.0.0.1 (frames of
// server/terminals/anviz/anviz300_frames.h). It keeps its punches and a
// new-record mark that only a mark-read command moves; block reads walk a
// cursor from the first block's code (01 all, 02 new). Refuses a frame whose
// CRC is wrong (no answer), and can corrupt the CRC of a chosen block reply.
//
// Threads: the endpoint's thread answers; tests script and read from theirs.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "protocol/date_time.h"
#include "tests/sim/sim_endpoints.h"
#include "tests/sim/sim_protocol.h"

namespace sim {

class Anviz300Simulator final : public SimProtocol {
  public:
    explicit Anviz300Simulator(uint32_t deviceId);
    ~Anviz300Simulator() override;

    uint16_t port() const { return m_endpoint->port(); }
    SimFaults& faults() { return m_endpoint->faults(); }

    void addPunches(int count, int64_t firstCard = 1000);
    // Corrupts the CRC of the n-th block reply (counted from 1); 0: none.
    void corruptBlock(int n);
    size_t unread() const;
    int markReads() const;
    int blockReads() const;
    std::vector<std::string> requests() const;  // every frame received
    protocol::CivilDateTime clock() const;

    size_t handle(std::string_view input, std::string& answer) override;

  private:
    struct Punch {
        int64_t card;
        protocol::DateTime when;
    };
    uint32_t m_deviceId;
    mutable std::mutex m_mutex;
    std::vector<Punch> m_punches;
    size_t m_readMark = 0;
    size_t m_cursor = 0;
    size_t m_pendingMark = 0;  // what a mark-read marks: the end of the last read
    int m_corruptBlock = 0;
    int m_blockReads = 0;
    int m_markReads = 0;
    protocol::CivilDateTime m_clock{2024, 1, 2, 3, 4, 5, 0};
    std::vector<std::string> m_requests;
    std::unique_ptr<SimTcpEndpoint> m_endpoint;
};

}  // namespace sim
