#pragma once
// Ndk18Simulator: an NDK-18 terminal on 127.0.0.1 speaking the NDK-18
// frames of port 5005: enable/disable, clock read and set (short packet,
// data packet, acknowledgement), counts and the download of new punches,
// which the terminal takes as read once it sent them. Faults, each used
// once: a connection dropped half-way through the next download reply, and
// a wrong checksum in the next reply to a command.
//
// Threads: as Ndk20Simulator.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "protocol/date_time.h"
#include "tests/sim/ndk/ndk_loopback_server.h"
#include "tests/sim/ndk/ndk_terminal_bytes.h"

namespace sim {

class Ndk18Simulator {
  public:
    explicit Ndk18Simulator(uint16_t terminalId);

    uint16_t port() const { return m_server.port(); }

    void addPunches(const std::vector<NdkPunch>& punches);
    void setClock(protocol::DateTime value);
    void dropNextDownload();
    void corruptNextReplyTo(uint8_t command);

    size_t unreadCount() const;
    bool enabled() const;
    protocol::DateTime clock() const;
    // Every frame and data packet received, in order.
    std::vector<Bytes> frames() const;
    // Every reply sent, in order (the bytes of each write).
    std::vector<Bytes> replies() const;

  private:
    void session(int socket);
    Bytes answer(int socket, const Bytes& frame);

    const uint16_t m_id;
    mutable std::mutex m_mutex;
    std::vector<NdkPunch> m_punches;  // guarded by m_mutex
    size_t m_read = 0;
    size_t m_delivering = 0;
    bool m_enabled = true;
    protocol::DateTime m_clock;
    bool m_drop = false;
    std::optional<uint8_t> m_corrupt;
    std::vector<Bytes> m_frames;
    std::vector<Bytes> m_replies;

    NdkLoopbackServer m_server;  // last: its thread stops before the state goes
};

}  // namespace sim
