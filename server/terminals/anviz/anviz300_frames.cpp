/*
 * Builds and checks the byte frames exchanged with the terminals, and decodes the times and event
 * records inside them. Both builders write big-endian fields through appendBe and end with
 * appendCrc. Parsing reads the length first, then compares the total size and the CRC, and only
 * then takes out the fields.
 */
#include "server/terminals/anviz/anviz300_frames.h"

#include <array>

namespace server::terminals::anviz {

namespace {

constexpr std::array<uint16_t, 256> makeTable() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        // Each entry is the CRC effect of one byte value, low bit first; entry 1 comes out as
        // 1189h after the eight steps.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
        table[i] = static_cast<uint16_t>(crc);
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = makeTable();
const protocol::DateTime kEpoch = protocol::DateTime::fromDate(2000, 1, 2);

void appendBe(std::string& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t readBe(std::string_view bytes, size_t at, int count) {
    uint32_t value = 0;
    // The cast stops a byte above 7Fh from being sign-extended over those already read. Bounds are
    // the caller's duty.
    for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

void appendCrc(std::string& frame) {
    const uint16_t crc = crc16Mcrf4xx(frame);
    frame.push_back(static_cast<char>(crc & 0xFF));
    frame.push_back(static_cast<char>(crc >> 8));
}

}  // namespace

uint16_t crc16Mcrf4xx(std::string_view bytes) {
    uint16_t crc = 0xFFFF;
    // The low byte of the running CRC picks the entry: from FFFFh, a first byte A5h uses entry
    // 5Ah.
    for (char c : bytes)
        crc = static_cast<uint16_t>(kTable[(static_cast<uint8_t>(c) ^ crc) & 0xFF] ^ (crc >> 8));
    return crc;
}

std::string buildAnvizFrame(uint32_t deviceId, uint8_t command, std::string_view data) {
    std::string frame(1, '\xA5');
    appendBe(frame, deviceId, 4);
    frame.push_back(static_cast<char>(command));
    // The length field has two bytes, so data must not exceed 65,535. A clock request to device 1
    // is A5 00 00 00 01 38 00 00 and the CRC, 10 bytes.
    appendBe(frame, static_cast<uint32_t>(data.size()), 2);
    frame.append(data);
    appendCrc(frame);
    return frame;
}

std::string buildAnvizReply(uint32_t deviceId, uint8_t command, uint8_t returnCode,
                            std::string_view data) {
    std::string frame(1, '\xA5');
    appendBe(frame, deviceId, 4);
    frame.push_back(static_cast<char>(command + 0x80));
    frame.push_back(static_cast<char>(returnCode));
    appendBe(frame, static_cast<uint32_t>(data.size()), 2);
    frame.append(data);
    appendCrc(frame);
    return frame;
}

std::optional<uint16_t> anvizReplyDataLength(std::string_view head) {
    if (head.size() < 9 || static_cast<uint8_t>(head[0]) != 0xA5) return std::nullopt;
    return static_cast<uint16_t>(readBe(head, 7, 2));
}

std::optional<AnvizReply> parseAnvizReply(std::string_view bytes) {
    const auto length = anvizReplyDataLength(bytes);
    // The size must match exactly: 6 data bytes need 17 in all.
    if (!length || bytes.size() != kReplyOverhead + *length) return std::nullopt;
    const uint16_t crc = static_cast<uint16_t>(static_cast<uint8_t>(bytes[bytes.size() - 2]) |
                                               (static_cast<uint8_t>(bytes.back()) << 8));
    if (crc != crc16Mcrf4xx(bytes.substr(0, bytes.size() - 2))) return std::nullopt;
    AnvizReply reply;
    reply.ack = static_cast<uint8_t>(bytes[5]);
    reply.returnCode = static_cast<uint8_t>(bytes[6]);
    reply.data.assign(bytes.substr(9, *length));
    return reply;
}

protocol::DateTime decodeAnvizTime(uint32_t seconds) {
    // Widened before multiplying, as 32 bits would overflow after about 49 days; 86,400 seconds
    // give 2000-01-03.
    return protocol::DateTime::fromMilliseconds(kEpoch.milliseconds() + int64_t{seconds} * 1000);
}

// Fractions of a second are dropped; the value must not lie before the epoch.
uint32_t encodeAnvizTime(protocol::DateTime value) {
    return static_cast<uint32_t>((value.milliseconds() - kEpoch.milliseconds()) / 1000);
}

AnvizEvent decodeAnvizEvent(std::string_view record) {
    AnvizEvent event;
    // The record must hold at least 10 bytes. The card takes three of them, so it cannot exceed
    // 16,777,215.
    event.card = readBe(record, 2, 3);
    event.when = decodeAnvizTime(readBe(record, 5, 4));
    event.kind = static_cast<uint8_t>(record[9]);
    return event;
}

}  // namespace server::terminals::anviz
