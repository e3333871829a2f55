/*
 * Builds the replies of the simulated terminals as byte buffers. Each builder allocates the final
 * size filled with zeros and writes a header and little-endian values at fixed offsets, so bytes
 * it does not set stay 0. A punch with a rawTime has that word sent unchanged in place of its
 * encoded time.
 */
#include "tests/sim/ndk/ndk_terminal_bytes.h"

#include "server/terminals/ndk/ndk18_frames.h"

namespace sim {

using server::terminals::ndk::appendChecksum;
using server::terminals::ndk::ClockLayout;

namespace {

// Overwrites four existing bytes and does not grow the buffer, so at + 4 must not exceed its size.
void put32(Bytes& out, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t rawOf(const NdkPunch& punch, ClockLayout layout) {
    return punch.rawTime ? *punch.rawTime : ndkEventTime(punch.time, layout);
}

Bytes replyHead(uint8_t id, std::size_t size) {
    Bytes out(size, 0);
    out[0] = 0xAA;
    out[1] = 0x55;
    out[2] = id;
    out[3] = 0x01;
    return out;
}

}  // namespace

// Packs month, day, hour and minute upwards from bit 12 and drops the seconds. 2024-03-05 07:04
// gives 0x10E53000 for these; the year adds 24 << 5 = 0x300 with YearFirst, otherwise 2024 =
// 0x7E8.
uint32_t ndkEventTime(protocol::DateTime value, ClockLayout layout) {
    const protocol::CivilDateTime c = value.civil();
    const uint32_t rest = uint32_t(c.month) << 12 | uint32_t(c.day) << 16 | uint32_t(c.hour) << 21 |
                          uint32_t(c.minute) << 26;
    if (layout == ClockLayout::YearFirst) return uint32_t(c.year - 2000) << 5 | rest;
    return uint32_t(c.year) | rest;
}

// YearFirst has 8-byte records from offset 12 and a checksum; the other layout has 12-byte records
// from offset 13 and a zero last byte instead. Two punches make 30 or 38 bytes.
Bytes ndk20BlockReply(uint8_t id, ClockLayout layout, const std::vector<NdkPunch>& punches) {
    const std::size_t k = punches.size();
    if (layout == ClockLayout::YearFirst) {
        Bytes out = replyHead(id, 8 * k + 14);
        for (std::size_t i = 0; i < k; ++i) {
            // The card sits above four zero bits: card 5 is sent as 0x50.
            put32(out, 12 + 8 * i, punches[i].card << 4);
            put32(out, 16 + 8 * i, rawOf(punches[i], layout));
        }
        appendChecksum(out);
        return out;
    }
    Bytes out = replyHead(id, 12 * k + 14);
    for (std::size_t i = 0; i < k; ++i) {
        const std::size_t at = 13 + 12 * i;
        out[at] = 0x01;  // kind
        put32(out, at + 3, punches[i].card);
        put32(out, at + 7, rawOf(punches[i], layout));
    }
    out.back() = 0x00;
    return out;
}

// Records start at 14 and run to the end of the buffer, with no checksum after them. An empty list
// gives the 14 leading bytes alone.
Bytes ndk53DownloadReply(uint8_t id, const std::vector<NdkPunch>& punches) {
    Bytes out = replyHead(id, 20 * punches.size() + 14);
    for (std::size_t i = 0; i < punches.size(); ++i) {
        const std::size_t at = 14 + 20 * i;
        out[at] = 0x01;
        put32(out, at + 2, punches[i].card);
        put32(out, at + 6, rawOf(punches[i], ClockLayout::WeekdayBeforeHour));
    }
    return out;
}

Bytes ndk18DownloadReply(uint16_t id, const std::vector<NdkPunch>& punches) {
    Bytes out(8 * punches.size() + 42, 0);
    out[0] = 0xAA;
    out[1] = 0x55;
    out[2] = static_cast<uint8_t>(id);
    out[3] = static_cast<uint8_t>(id >> 8);
    for (std::size_t i = 0; i < punches.size(); ++i) {
        // Here the time comes before the card, and 16 bytes remain after the last record.
        const std::size_t at = 26 + 8 * i;
        const uint32_t time =
            punches[i].rawTime
                ? *punches[i].rawTime
                : server::terminals::ndk::ndk18EncodeTime(punches[i].time).value_or(0);
        put32(out, at, time);
        // The low four bits hold 1, so card 5 becomes 0x51.
        put32(out, at + 4, punches[i].card << 4 | 0x01);
    }
    appendChecksum(out);
    return out;
}

Bytes ndk20ClockReply(uint8_t id, protocol::DateTime value, ClockLayout layout) {
    Bytes out = replyHead(id, server::terminals::ndk::kClockReplySize);
    const auto clock = server::terminals::ndk::encodeClock(value, layout);
    std::copy(clock.begin(), clock.end(), out.begin() + 12);
    appendChecksum(out);
    return out;
}

// The value fills bytes 4 to 7: 300 is sent as 2C 01 00 00.
Bytes ndk20ValueAck(uint8_t id, uint32_t value) {
    Bytes out = replyHead(id, server::terminals::ndk::kAckSize);
    put32(out, 4, value);
    return out;
}

}  // namespace sim
