#pragma once
// The terminal's side of the NDK byte formats, for the simulators and the
// codec tests: event times and the download replies as NDK-20, NDK-53 and
// NDK-18 terminals send them. Written from the terminals' frame layouts,
// independently of the server's decoders. Thread-safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/date_time.h"
#include "server/terminals/ndk/ndk_frames.h"

namespace sim {

using Bytes = std::vector<uint8_t>;

// One punch held by a simulated terminal. rawTime, when set, is sent in
// place of the encoded time (an impossible date, say).
struct NdkPunch {
    uint32_t card = 0;
    protocol::DateTime time;
    std::optional<uint32_t> rawTime = std::nullopt;
};

uint32_t ndkEventTime(protocol::DateTime value, server::terminals::ndk::ClockLayout layout);
// NDK-20 A1 block reply holding the punches (8 or 12 bytes per record).
Bytes ndk20BlockReply(uint8_t id, server::terminals::ndk::ClockLayout layout,
                      const std::vector<NdkPunch>& punches);
// NDK-53 download reply (20 bytes per record).
Bytes ndk53DownloadReply(uint8_t id, const std::vector<NdkPunch>& punches);
// NDK-18 download reply (8 bytes per record).
Bytes ndk18DownloadReply(uint16_t id, const std::vector<NdkPunch>& punches);
// NDK-20 reply to the clock read: the clock value at bytes 12..19.
Bytes ndk20ClockReply(uint8_t id, protocol::DateTime value,
                      server::terminals::ndk::ClockLayout layout);
// Acknowledgement carrying a value at bytes 4..7.
Bytes ndk20ValueAck(uint8_t id, uint32_t value);

}  // namespace sim
