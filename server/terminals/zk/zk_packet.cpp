/*
 * Builds the packets sent to a terminal and takes apart its answers, as plain byte strings and
 * with no state kept between calls. A request comes from buildZkPacket, which lays out the head
 * and seals it with zkChecksum. For an answer, zkBodyLength tells from the first eight bytes how
 * many follow, and parseZkPacket then accepts exactly that many. The byte readers check no bounds,
 * so whoever calls them must already hold enough bytes.
 */
#include "server/terminals/zk/zk_packet.h"

#include <charconv>

namespace server::terminals::zk {

namespace {

constexpr std::string_view kMagic("\x50\x50\x82\x7D", 4);

uint16_t readLe16(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

}  // namespace

uint32_t readLe32(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(readLe16(bytes, at)) |
           (static_cast<uint32_t>(readLe16(bytes, at + 2)) << 16);
}

void appendLe16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void appendLe32(std::string& out, uint32_t value) {
    appendLe16(out, static_cast<uint16_t>(value & 0xFFFF));
    appendLe16(out, static_cast<uint16_t>(value >> 16));
}

// A ones' complement sum of 16-bit words, brought back under 0x10000 by taking away 0xFFFF. An odd
// last byte counts as a low half with a zero high half. Command 1000 with session 0, reply 0 and
// no data gives 65535 - 1000 = 64535.
uint16_t zkChecksum(uint16_t command, uint16_t session, uint16_t reply, std::string_view data) {
    uint32_t sum = uint32_t{command} + session + reply;
    for (size_t i = 0; i < data.size(); i += 2) {
        const uint32_t low = static_cast<uint8_t>(data[i]);
        const uint32_t high = i + 1 < data.size() ? static_cast<uint8_t>(data[i + 1]) : 0;
        sum += low | (high << 8);
        while (sum > 0xFFFF) sum -= 0xFFFF;
    }
    while (sum > 0xFFFF) sum -= 0xFFFF;
    return static_cast<uint16_t>(0xFFFF - sum);
}

std::string buildZkPacket(uint16_t command, uint16_t session, uint16_t reply,
                          std::string_view data) {
    std::string out(kMagic);
    appendLe32(out, static_cast<uint32_t>(8 + data.size()));
    appendLe16(out, command);
    appendLe16(out, zkChecksum(command, session, reply, data));
    appendLe16(out, session);
    appendLe16(out, reply);
    out.append(data);
    return out;
}

std::optional<uint32_t> zkBodyLength(std::string_view prefix) {
    if (prefix.size() < 8 || prefix.substr(0, 4) != kMagic) return std::nullopt;
    const uint32_t length = readLe32(prefix, 4);
    // The test for less than 8 comes first, or the unsigned subtraction would wrap.
    if (length < 8 || length - 8 > kMaxPacketData) return std::nullopt;
    return length;
}

std::optional<ZkPacket> parseZkPacket(std::string_view bytes) {
    const auto length = zkBodyLength(bytes);
    // Refuses both a cut packet and one with bytes after its end. Past this point at least 16
    // bytes are there, so the fixed reads below stay in range.
    if (!length || bytes.size() != 8 + size_t{*length}) return std::nullopt;
    ZkPacket packet;
    packet.code = readLe16(bytes, 8);
    packet.checksum = readLe16(bytes, 10);
    packet.session = readLe16(bytes, 12);
    packet.reply = readLe16(bytes, 14);
    packet.data.assign(bytes.substr(kHeadSize));
    return packet;
}

// 31 January 2024 at midnight is 24 * 372 + 30 = 8958 days, stored as 773971200.
uint32_t encodeZkTime(const protocol::CivilDateTime& when) {
    const uint32_t days = static_cast<uint32_t>((when.year - 2000) * 12 * 31 +
                                                (when.month - 1) * 31 + (when.day - 1));
    return days * 86400 + static_cast<uint32_t>(when.hour * 3600 + when.minute * 60 + when.second);
}

protocol::CivilDateTime decodeZkTime(uint32_t value) {
    protocol::CivilDateTime out;
    out.second = static_cast<int>(value % 60);
    out.minute = static_cast<int>((value / 60) % 60);
    out.hour = static_cast<int>((value / 3600) % 24);
    out.day = static_cast<int>((value / 86400) % 31 + 1);
    out.month = static_cast<int>((value / 2678400) % 12 + 1);
    out.year = static_cast<int>(value / 32140800 + 2000);
    out.millisecond = 0;
    return out;
}

ZkRecord decodeZkRecord(std::string_view record) {
    ZkRecord out;
    std::string_view text = record.substr(2, 10);
    const size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);
    while (!text.empty() && static_cast<uint8_t>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<uint8_t>(text.back()) <= ' ') text.remove_suffix(1);
    out.userId.assign(text);
    int64_t number = 0;
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be digits: "0042" gives card 42, while "12A" or a number too large for
    // 64 bits gives none.
    if (!text.empty() && error == std::errc() && last == text.data() + text.size())
        out.card = number;
    out.when = decodeZkTime(readLe32(record, 27));
    return out;
}

}  // namespace server::terminals::zk
