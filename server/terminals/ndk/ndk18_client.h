#pragma once
// TNDK18: the protocol client of NDK-18 terminals over one TCP link (port
// 5005): enable/disable, clock read and set (seconds since 2000), the count
// of stored punches and the download of the new ones. Every reply is
// compared whole (terminal id and checksum included); a short, late or
// different reply fails the operation, and nothing is retried. The terminal
// itself takes the punches it delivered as read: there is no mark-read
// command.
//
// Ownership: the client refers to a link its caller owns. Threads: one
// thread at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/date_time.h"
#include "server/terminals/clock_transport.h"
#include "server/terminals/ndk/ndk18_frames.h"
#include "server/terminals/ndk/ndk_event.h"
#include "server/terminals/ndk/ndk_exchange.h"

namespace server::terminals::ndk {

// The NDK-18's waits: 3 s per reply, 60 s for a download.
NdkTimeouts ndk18Timeouts();

class TNDK18 final {
  public:
    // `clockNumber`: its low 16 bits are the terminal id.
    TNDK18(ClockTransport& link, int32_t clockNumber, NdkTimeouts timeouts = ndk18Timeouts());
    TNDK18(const TNDK18&) = delete;
    TNDK18& operator=(const TNDK18&) = delete;

    bool Connect();
    bool Disable();
    bool Enable();
    std::optional<protocol::DateTime> GetClock();
    std::optional<uint32_t> GetEventCount();
    // Sets the clock to `value` (the machine's time when zero).
    bool SetClock(protocol::DateTime value);
    // True when the new punches were read (Events()) or there were none.
    bool ReadNewEvents();

    const std::vector<NdkEvent>& Events() const { return m_events; }

  private:
    bool Confirmed(Ndk18Command command);

    ClockTransport& m_link;
    uint16_t m_id;
    NdkTimeouts m_timeouts;
    std::vector<NdkEvent> m_events;
};

}  // namespace server::terminals::ndk
