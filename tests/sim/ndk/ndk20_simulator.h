#pragma once
// Ndk20Simulator: an NDK-20/NDK-60 or NDK-53 terminal on 127.0.0.1 that
// speaks the frame protocol of port 5005: enable/disable, clock read and
// set (in either firmware layout), counts, block downloads (NDK-20/60) or
// the single download (NDK-53), and mark-read. It holds scripted punches of
// which a prefix is already read, and a clock.
//
// Faults, each used once: a connection dropped half-way through the next
// download reply, a download reply that stalls half-way (the peer must give
// up at its deadline), and a wrong last byte in the reply to a command.
//
// Threads: the terminal runs in its server's thread; the test sets the
// script before the driver call and reads the state after it returned (a
// mutex guards both sides).

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "protocol/date_time.h"
#include "server/terminals/ndk/ndk_frames.h"
#include "tests/sim/ndk/ndk_loopback_server.h"
#include "tests/sim/ndk/ndk_terminal_bytes.h"

namespace sim {

class Ndk20Simulator {
  public:
    enum class Model { Ndk20, Ndk53 };

    Ndk20Simulator(uint8_t terminalId, Model model,
                   server::terminals::ndk::ClockLayout layout =
                       server::terminals::ndk::ClockLayout::WeekdayBeforeHour);

    uint16_t port() const { return m_server.port(); }
    int connections() const { return m_server.connections(); }

    // --- the script
    void addPunches(const std::vector<NdkPunch>& punches);
    void setClock(protocol::DateTime value);
    void dropNextDownload();
    void stallNextDownload();
    // The next reply to a frame with this command byte gets a wrong last byte.
    void corruptNextReplyTo(uint8_t command);
    // The terminal answers nothing at all.
    void setSilent(bool silent);

    // --- the state
    size_t unreadCount() const;
    size_t markReadCount() const;
    bool enabled() const;
    protocol::DateTime clock() const;
    // Every frame received, in order (set-clock: the 28 bytes).
    std::vector<Bytes> frames() const;

  private:
    void session(int socket);
    // The reply to one frame; empty: no reply.
    Bytes answer(int socket, const Bytes& frame);
    Bytes blockReply(const Bytes& frame);

    const uint8_t m_id;
    const Model m_model;
    const server::terminals::ndk::ClockLayout m_layout;

    mutable std::mutex m_mutex;
    std::vector<NdkPunch> m_punches;  // guarded by m_mutex
    size_t m_read = 0;
    size_t m_markReads = 0;
    bool m_enabled = true;
    protocol::DateTime m_clock;
    bool m_drop = false;
    bool m_stall = false;
    bool m_silent = false;
    std::optional<uint8_t> m_corrupt;
    std::vector<Bytes> m_frames;

    NdkLoopbackServer m_server;  // last: its thread stops before the state goes
};

}  // namespace sim
