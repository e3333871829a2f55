#pragma once
// TAnviz300: one exchange with an A300, EP300 or TC550 terminal over a
// ClockTransport. Every wait is bounded; a reply is read by its length and
// its CRC checked before it is believed. A block download ends at the first
// block that fails (each block is asked for once), so it never loops for
// ever; the records not marked read come again at the next download.
//
// Ownership: the transport is the caller's. Threads: the caller's.

#include <cstdint>
#include <optional>
#include <vector>

#include "server/terminals/anviz/anviz300_frames.h"
#include "server/terminals/clock_transport.h"

namespace server::terminals::anviz {

class TAnviz300 {
  public:
    TAnviz300(ClockTransport& transport, uint32_t deviceId, Milliseconds timeout);
    TAnviz300(const TAnviz300&) = delete;
    TAnviz300& operator=(const TAnviz300&) = delete;

    bool Connect();
    std::optional<protocol::CivilDateTime> GetClock();
    bool SetClock(const protocol::CivilDateTime& when);
    std::optional<uint32_t> GetNewCount();
    std::optional<uint32_t> GetAllCount();
    // True when all `count` records arrived; `events` gets those that did.
    bool ReadEvents(uint8_t firstBlockCode, uint32_t count, std::vector<AnvizEvent>& events);
    bool MarkRead();

  private:
    std::optional<AnvizReply> Exchange(uint8_t command, std::string_view data);
    std::optional<std::string> Counts();

    ClockTransport& m_transport;
    uint32_t m_deviceId;
    Milliseconds m_timeout;
};

}  // namespace server::terminals::anviz
