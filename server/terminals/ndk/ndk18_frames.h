#pragma once
// The frame protocol of NDK-18 terminals on TCP port 5005: 16-byte request
// frames with a 16-bit terminal id, the 8-byte short packet and 14-byte
// acknowledgement the terminal answers with, the 10-byte data packet that
// carries a time, the time value (seconds since 2000-01-01) and the event
// records of the download reply. Pure functions over bytes, no I/O.
// Thread-safe.
//
// Request:      55 AA idL idH 79 19 cmd p7..p13 sum(0..13)
// Short packet: 5A A5 idL idH 01 00 sum
// Ack:          AA 55 idL idH 00 00 01 00 00 00 00 00 sum
// Data packet:  5A A5 idL idH t0 t1 t2 t3 sum
// (sum: 16-bit little-endian sum of every byte before it)

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/date_time.h"
#include "server/terminals/ndk/ndk_event.h"

namespace server::terminals::ndk {

inline constexpr std::size_t kNdk18FrameSize = 16;
inline constexpr std::size_t kNdk18ShortSize = 8;
inline constexpr std::size_t kNdk18AckSize = 14;
inline constexpr std::size_t kNdk18DataSize = 10;
// Short packet then acknowledgement: the reply to enable/disable/52.
inline constexpr std::size_t kNdk18ConfirmSize = kNdk18ShortSize + kNdk18AckSize;
inline constexpr std::size_t kNdk18ClockReplySize = 32;
inline constexpr std::size_t kNdk18CountReplySize = 22;
inline constexpr std::size_t kNdk18NewCountReplySize = 32;

using Ndk18Frame = std::array<uint8_t, kNdk18FrameSize>;

enum class Ndk18Command {
    Disable,        // 0B
    Enable,         // 0C
    GetClock,       // 0E
    GetEventCount,  // 08
    SetClock,       // 0F, followed by a data packet
    OpenNewEvents,  // 52
    NewEventCount,  // 06
};

Ndk18Frame ndk18CommandFrame(uint16_t terminalId, Ndk18Command command);
// Command 07: the `count` new events.
Ndk18Frame ndk18DownloadRequest(uint16_t terminalId, uint32_t count);
std::size_t ndk18DownloadReplySize(uint32_t count);

std::array<uint8_t, kNdk18ShortSize> ndk18ShortPacket(uint16_t terminalId);
std::array<uint8_t, kNdk18AckSize> ndk18Ack(uint16_t terminalId);
// The short packet followed by the acknowledgement.
std::array<uint8_t, kNdk18ConfirmSize> ndk18Confirm(uint16_t terminalId);
std::array<uint8_t, kNdk18DataSize> ndk18DataPacket(uint16_t terminalId, uint32_t timeValue);

// Seconds since 2000-01-01 00:00:00. Dates before 2000 or past the 32-bit
// range give nullopt.
std::optional<uint32_t> ndk18EncodeTime(protocol::DateTime value);
protocol::DateTime ndk18DecodeTime(uint32_t value);

// The clock of a GetClock reply (time value at bytes 12..15).
std::optional<protocol::DateTime> ndk18DecodeClockReply(std::span<const uint8_t> reply);
// Count of a GetEventCount reply (bytes 16..19) and of the 06 reply (26..29).
std::optional<uint32_t> ndk18EventCount(std::span<const uint8_t> reply);
std::optional<uint32_t> ndk18NewEventCount(std::span<const uint8_t> reply);
// The `count` records of a download reply; false when it is short.
bool decodeNdk18Records(std::span<const uint8_t> reply, uint32_t count, std::vector<NdkEvent>& out);

}  // namespace server::terminals::ndk
