#pragma once
// A simulated ZK terminal on 127.0.0.1 (the packet protocol of
// server/terminals/zk/zk_packet.h). A log of at most inlineLimit() records
// is answered inline (1501) to the read request; a larger one is announced
// (2000 with its size) and served in chunks (1504), each as a 1500
// announcement, data packets of at most 1024 bytes and a closing 2000.
// Clearing (15) erases the whole log, as a real terminal does, including
// punches made after the read.
//
// Threads: the endpoint's thread answers; tests script and read from theirs.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/date_time.h"
#include "tests/sim/sim_endpoints.h"
#include "tests/sim/sim_protocol.h"

namespace sim {

class ZkSimulator final : public SimProtocol {
  public:
    ZkSimulator();
    ~ZkSimulator() override;

    uint16_t port() const { return m_endpoint->port(); }
    SimFaults& faults() { return m_endpoint->faults(); }

    // A punch whose user id is `userId` (normally a number).
    void addPunch(const std::string& userId, const protocol::CivilDateTime& when);
    void addPunches(int count, int64_t firstCard = 1000);
    // Answers 2005 to everything (a communication key is set).
    void setUnauthorized(bool on);
    void setInlineLimit(size_t records);

    size_t logSize() const;
    int clears() const;
    int chunkReads() const;
    int frees() const;
    bool enabled() const;
    int disables() const;
    protocol::CivilDateTime clock() const;
    // Commands received, in order.
    std::vector<uint16_t> commands() const;

    size_t handle(std::string_view input, std::string& answer) override;

  private:
    std::string LogBytes() const;  // under m_mutex

    mutable std::mutex m_mutex;
    std::vector<std::string> m_records;  // 40 bytes each
    std::string m_snapshot;              // the log being read
    size_t m_snapshotRecords = 0;
    size_t m_inlineLimit = 25;
    bool m_unauthorized = false;
    bool m_enabled = true;
    int m_disables = 0;
    int m_clears = 0;
    int m_chunkReads = 0;
    int m_frees = 0;
    protocol::CivilDateTime m_clock{2024, 1, 2, 3, 4, 5, 0};
    std::vector<uint16_t> m_commands;
    std::unique_ptr<SimTcpEndpoint> m_endpoint;
};

}  // namespace sim
