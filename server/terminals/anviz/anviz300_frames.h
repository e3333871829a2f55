#pragma once
// The frames of Anviz A300, EP300 and TC550 terminals (TCP port 5010),
// shared by the driver and the tests' simulator.
//
// Command: A5, device id (4, big-endian), command, data length (2,
// big-endian), data, CRC-16 (low byte first).
// Reply:   A5, device id (4), command + 80h, return code (0: success), data
//          length (2), data from byte 9, CRC-16.
// The CRC is CRC-16/MCRF4XX (reflected 0x1021, initial FFFF, no final XOR)
// over every byte before it. Record times are seconds since 2000-01-02.
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/date_time.h"

namespace server::terminals::anviz {

inline constexpr uint16_t kAnvizPort = 5010;
inline constexpr uint8_t kCmdGetClock = 0x38;
inline constexpr uint8_t kCmdSetClock = 0x39;
inline constexpr uint8_t kCmdGetCounts = 0x3C;
inline constexpr uint8_t kCmdReadBlock = 0x40;
inline constexpr uint8_t kCmdMarkRead = 0x4E;
inline constexpr uint8_t kFirstBlockAll = 0x01;
inline constexpr uint8_t kFirstBlockNew = 0x02;
inline constexpr int kRecordsPerBlock = 25;
inline constexpr size_t kEventRecordSize = 14;
inline constexpr size_t kReplyOverhead = 11;  // head of 9 and CRC of 2

uint16_t crc16Mcrf4xx(std::string_view bytes);
std::string buildAnvizFrame(uint32_t deviceId, uint8_t command, std::string_view data = {});

struct AnvizReply {
    uint8_t ack = 0;
    uint8_t returnCode = 0;
    std::string data;
};
// A whole reply; nothing when its head, length or CRC is wrong.
std::optional<AnvizReply> parseAnvizReply(std::string_view bytes);
// The data length field of a 9-byte reply head, or nothing when it is not one.
std::optional<uint16_t> anvizReplyDataLength(std::string_view head);
std::string buildAnvizReply(uint32_t deviceId, uint8_t command, uint8_t returnCode,
                            std::string_view data);

// Seconds since 2000-01-02 00:00:00.
protocol::DateTime decodeAnvizTime(uint32_t seconds);
uint32_t encodeAnvizTime(protocol::DateTime value);

struct AnvizEvent {
    int64_t card = 0;
    protocol::DateTime when;
    uint8_t kind = 0;
};
// One 14-byte record of a block reply's data (the data starts at its count).
AnvizEvent decodeAnvizEvent(std::string_view record);

}  // namespace server::terminals::anviz
