#pragma once
// TNDK53: the protocol client of NDK-53 terminals: the NDK-20 frames with
// the clock always in layout 2, 3-second waits, and the new punches read in
// one request of 20 bytes per punch after the count was asked twice. The
// NDK-53 has no full download.
//
// Ownership and threads: as TNDK20.

#include "server/terminals/ndk/ndk20_client.h"

namespace server::terminals::ndk {

// The NDK-53's waits.
NdkTimeouts ndk53Timeouts();

class TNDK53 final : public TNDK20 {
  public:
    TNDK53(ClockTransport& link, int32_t clockNumber, NdkTimeouts timeouts = ndk53Timeouts());

    std::optional<protocol::DateTime> GetClock() override;
    bool SetClock(protocol::DateTime value) override;
    // Count (a plain acknowledgement means nothing new: not asked again),
    // count again, then every new punch in one reply.
    bool ReadNewEvents() override;
    // The NDK-53 has none: false without traffic.
    bool ReadAllEvents() override { return false; }
};

}  // namespace server::terminals::ndk
