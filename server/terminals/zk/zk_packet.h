#pragma once
// The ZK packet format (TCP port 4370), shared by the driver and the tests'
// simulator. All numbers are little-endian:
//
//   0  4  50 50 82 7D
//   4  4  length of the rest (8 + data length)
//   8  2  command (requests) or reply code (answers)
//  10  2  checksum of the words at 8 and from 12 to the end
//  12  2  connection id (from the connect acknowledgement)
//  14  2  reply number
//  16  n  data
//
// Attendance data (inline, or assembled from chunks): a 4-byte size field,
// then 40-byte records: bytes 2..11 the user id as text, 27..30 the time.
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/date_time.h"

namespace server::terminals::zk {

inline constexpr uint16_t kZkPort = 4370;

// Commands and reply codes.
inline constexpr uint16_t kCmdConnect = 1000;
inline constexpr uint16_t kCmdExit = 1001;
inline constexpr uint16_t kCmdEnable = 1002;
inline constexpr uint16_t kCmdDisable = 1003;
inline constexpr uint16_t kCmdOption = 11;
inline constexpr uint16_t kCmdClearAttendance = 15;
inline constexpr uint16_t kCmdGetTime = 201;
inline constexpr uint16_t kCmdSetTime = 202;
inline constexpr uint16_t kCmdReadAttendance = 1503;  // prepare the log for reading
inline constexpr uint16_t kCmdReadChunk = 1504;       // data: start, size (32-bit each)
inline constexpr uint16_t kCmdFreeData = 1502;
inline constexpr uint16_t kReplyPrepareData = 1500;  // data: the size that follows
inline constexpr uint16_t kReplyData = 1501;         // data inline
inline constexpr uint16_t kReplyOk = 2000;
inline constexpr uint16_t kReplyUnauthorized = 2005;  // the terminal has a communication key

inline constexpr size_t kHeadSize = 16;
inline constexpr size_t kRecordSize = 40;
// The largest chunk asked for with kCmdReadChunk.
inline constexpr uint32_t kMaxChunk = 65'472;
// Bounds before anything is allocated: one packet's data, a whole log.
inline constexpr uint32_t kMaxPacketData = 1u << 20;
inline constexpr uint32_t kMaxLogSize = 64u << 20;

struct ZkPacket {
    uint16_t code = 0;
    uint16_t checksum = 0;
    uint16_t session = 0;
    uint16_t reply = 0;
    std::string data;
};

uint16_t zkChecksum(uint16_t command, uint16_t session, uint16_t reply, std::string_view data);
std::string buildZkPacket(uint16_t command, uint16_t session, uint16_t reply,
                          std::string_view data = {});
// The length field of an 8-byte prefix, or nothing when the prefix is not
// one of ours or announces more than kMaxPacketData.
std::optional<uint32_t> zkBodyLength(std::string_view prefix);
// A whole packet (prefix included); nothing when malformed.
std::optional<ZkPacket> parseZkPacket(std::string_view bytes);

// The month-of-31-days time value and back. Decoding gives the fields as
// written; whether they make a date is for the caller to check.
uint32_t encodeZkTime(const protocol::CivilDateTime& when);
protocol::CivilDateTime decodeZkTime(uint32_t value);

uint32_t readLe32(std::string_view bytes, size_t at);
void appendLe16(std::string& out, uint16_t value);
void appendLe32(std::string& out, uint32_t value);

struct ZkRecord {
    std::string userId;           // trimmed text of bytes 2..11
    std::optional<int64_t> card;  // the user id as a number, when it is one
    protocol::CivilDateTime when;
};
// One 40-byte record.
ZkRecord decodeZkRecord(std::string_view record);

}  // namespace server::terminals::zk
