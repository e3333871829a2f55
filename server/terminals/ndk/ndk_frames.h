#pragma once
// The frame protocol that NDK-20, NDK-60 and NDK-53 terminals speak on TCP
// port 5005: 16-byte request frames, 10-byte acknowledgements, the 8-byte
// clock value in the two firmware layouts, and the event records of the
// download replies. Pure functions over bytes, no I/O; every decoder checks
// the length of what it is given. Thread-safe.
//
// Request frame:  55 AA id cmd p4..p13 sum(0..13) little-endian
// Acknowledgement: AA 55 id 01 v0 v1 v2 v3 x x   (v: 32-bit little-endian)

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/date_time.h"
#include "server/terminals/ndk/ndk_event.h"

namespace server::terminals::ndk {

inline constexpr uint16_t kNdkPort = 5005;
inline constexpr std::size_t kFrameSize = 16;
inline constexpr std::size_t kAckSize = 10;
inline constexpr std::size_t kClockReplySize = 22;
inline constexpr std::size_t kClockValueSize = 8;
inline constexpr std::size_t kSetClockSize = 28;
// Records per block of an NDK-20 download, by layout.
inline constexpr int kLayout1BlockRecords = 125;
inline constexpr int kLayout2BlockRecords = 85;
// A count the terminal reports above this is taken as garbage: nothing is
// sized from it.
inline constexpr uint32_t kMaxEventCount = 200'000;

using Frame = std::array<uint8_t, kFrameSize>;
using Ack = std::array<uint8_t, kAckSize>;
using ClockValue = std::array<uint8_t, kClockValueSize>;

// The two firmware layouts of the clock value and of the event time.
// Unknown: the terminal did not answer the clock read.
enum class ClockLayout : uint8_t { Unknown = 0, YearFirst = 1, WeekdayBeforeHour = 2 };

// The fixed commands (byte 3) with their parameters (bytes 4..13).
enum class NdkCommand { Disable, Enable, GetClock, NewEventCount, AllEventCount, MarkRead };

// 16-bit sum of the bytes, wrapping.
uint16_t sum16(std::span<const uint8_t> bytes);
// Writes the 16-bit sum of every byte before the last two into them,
// little-endian. The span holds at least two bytes.
void appendChecksum(std::span<uint8_t> bytes);
// True when the last two bytes hold the sum of the bytes before them.
bool checksumMatches(std::span<const uint8_t> bytes);

// A request frame with the terminal id and the checksum filled in.
Frame commandFrame(uint8_t terminalId, NdkCommand command);

// AA 55 id 01 00 00 00 00 00 00.
Ack plainAck(uint8_t terminalId);
bool isPlainAck(std::span<const uint8_t> reply, uint8_t terminalId);
// AA 55 id 01 in the first four bytes.
bool hasAckHeader(std::span<const uint8_t> reply, uint8_t terminalId);
// The 32-bit little-endian value at bytes 4..7 of an acknowledgement.
uint32_t ackValue(std::span<const uint8_t> reply);

// Layout of a clock value from its first two bytes: a big-endian year from
// 2013 to 2054 is layout 1, anything else layout 2.
ClockLayout clockLayoutOf(uint8_t byte0, uint8_t byte1);
ClockValue encodeClock(protocol::DateTime value, ClockLayout layout);
// nullopt when the bytes make no valid date-time (or the layout is Unknown).
// The weekday byte is not looked at.
std::optional<protocol::DateTime> decodeClock(std::span<const uint8_t, kClockValueSize> value,
                                              ClockLayout layout);
// The clock value of a GetClock reply (bytes 12..19), in the layout its own
// first two bytes show. nullopt when the reply is short or the value invalid.
std::optional<protocol::DateTime> decodeClockReply(std::span<const uint8_t> reply);

// The minute-precision time of an event record.
std::optional<protocol::DateTime> decodeEventTime(uint32_t value, ClockLayout layout);

// The set-clock exchange in one write: the B3 frame, then 55 AA, the clock
// value and the 16-bit sum of the 26 bytes before it. Both checksums are
// computed from the bytes.
std::array<uint8_t, kSetClockSize> setClockRequest(uint8_t terminalId, const ClockValue& clock);

// --- NDK-20 block download (A1 new events, A4 all events)
enum class DownloadKind { New, All };
// The frame asking for block number `block` holding `count` records of a
// download of `total` records.
Frame blockRequest(uint8_t terminalId, DownloadKind kind, ClockLayout layout, int block, int count,
                   uint32_t total);
std::size_t blockReplySize(DownloadKind kind, ClockLayout layout, int count);
// Layout 1: the `count` records of one block reply, appended to `out`.
// False (nothing appended) when the reply is shorter than blockReplySize.
bool decodeLayout1Block(std::span<const uint8_t> reply, int count, std::vector<NdkEvent>& out);
// Layout 2: the records' bytes of one A1 block reply (12 per record, from
// offset 13), appended to the data area.
bool appendLayout2Block(std::span<const uint8_t> reply, int count, std::vector<uint8_t>& area);
// Layout 2: every record of a complete data area.
std::vector<NdkEvent> decodeLayout2Area(std::span<const uint8_t> area);

// --- NDK-53 single-request download
Frame ndk53DownloadRequest(uint8_t terminalId, uint32_t count);
std::size_t ndk53DownloadReplySize(uint32_t count);
// False when the reply is shorter than ndk53DownloadReplySize(count).
bool decodeNdk53Records(std::span<const uint8_t> reply, uint32_t count, std::vector<NdkEvent>& out);

}  // namespace server::terminals::ndk
