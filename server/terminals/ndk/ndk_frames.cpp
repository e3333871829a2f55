/*
 * Builds the request frames and takes the replies apart, keeping no state between calls. Requests
 * are assembled by frameFrom, which adds the header, terminal id and checksum. The layout that
 * block requests, reply sizes and clock values depend on comes from clockLayoutOf, applied to the
 * first two bytes of a clock value. Layout 1 blocks decode straight into events, while layout 2
 * blocks are first gathered by appendLayout2Block and then decoded together by decodeLayout2Area.
 * An event whose time is no real date is still delivered, with an empty time.
 */
#include "server/terminals/ndk/ndk_frames.h"

#include <algorithm>

#include "server/terminals/ndk/ndk_bytes.h"

namespace server::terminals::ndk {

namespace {

// Bytes 3..13 of the fixed commands. Bytes 4..9 carry the command's
// sub-code, 10..11 the block (FF FF: none), 12..13 the length of data.
struct CommandBytes {
    NdkCommand command;
    std::array<uint8_t, 11> bytes;
};
constexpr CommandBytes kCommands[] = {
    {NdkCommand::Disable, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}},
    {NdkCommand::Enable, {0x81, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}},
    {NdkCommand::GetClock, {0xB2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00}},
    {NdkCommand::NewEventCount, {0xB4, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}},
    {NdkCommand::AllEventCount, {0xB4, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}},
    {NdkCommand::MarkRead, {0xA2, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}},
};

// Three header bytes and 11 command bytes leave exactly bytes 14 and 15 for the checksum. Enable
// for terminal 1 adds up to 0x380, so they become 80 03.
Frame frameFrom(uint8_t terminalId, std::span<const uint8_t, 11> bytes) {
    Frame frame{0x55, 0xAA, terminalId};
    std::copy(bytes.begin(), bytes.end(), frame.begin() + 3);
    appendChecksum(frame);
    return frame;
}

// Every decoded time passes through here, so out-of-range fields from a terminal end as nullopt
// instead of a wrong date.
std::optional<protocol::DateTime> fromParts(int year, int month, int day, int hour, int minute,
                                            int second) {
    protocol::DateTime out;
    if (!protocol::DateTime::tryFromCivil({year, month, day, hour, minute, second, 0}, out))
        return std::nullopt;
    return out;
}

// 0 = Sunday .. 6 = Saturday.
uint8_t sundayWeekday(protocol::DateTime value) {
    // The remainder turns a 7 into 0 and leaves 1 to 6 as they are.
    return static_cast<uint8_t>(value.dayOfWeek() % 7);
}

}  // namespace

// The final cast keeps the sum modulo 65536, so a total of 65537 gives 1.
uint16_t sum16(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    return static_cast<uint16_t>(sum);
}

void appendChecksum(std::span<uint8_t> bytes) {
    const std::size_t body = bytes.size() - 2;
    putLe16(bytes.subspan(body), sum16(bytes.first(body)));
}

bool checksumMatches(std::span<const uint8_t> bytes) {
    // Without this test the unsigned subtraction below would wrap for a reply of 0 or 1 bytes.
    if (bytes.size() < 2) return false;
    const std::size_t body = bytes.size() - 2;
    return le16(bytes.subspan(body)) == sum16(bytes.first(body));
}

Frame commandFrame(uint8_t terminalId, NdkCommand command) {
    for (const CommandBytes& c : kCommands)
        if (c.command == command) return frameFrom(terminalId, c.bytes);
    // Reached only for a command that has no row in kCommands: the frame is all zeros, without
    // header or checksum, so a new enumerator needs a row.
    return {};
}

Ack plainAck(uint8_t terminalId) {
    return {0xAA, 0x55, terminalId, 0x01, 0, 0, 0, 0, 0, 0};
}

// Demands exactly 10 bytes with zeros after the header, the last two included. An acknowledgement
// that carries a value fails here; hasAckHeader accepts it.
bool isPlainAck(std::span<const uint8_t> reply, uint8_t terminalId) {
    const Ack expected = plainAck(terminalId);
    return reply.size() == expected.size() &&
           std::equal(reply.begin(), reply.end(), expected.begin());
}

bool hasAckHeader(std::span<const uint8_t> reply, uint8_t terminalId) {
    return reply.size() >= 4 && reply[0] == 0xAA && reply[1] == 0x55 && reply[2] == terminalId &&
           reply[3] == 0x01;
}

// A reply under 8 bytes reads as 0, the same as a reported value of 0, so the caller must check
// the reply itself to tell them apart.
uint32_t ackValue(std::span<const uint8_t> reply) {
    return reply.size() >= 8 ? le32(reply.subspan(4)) : 0;
}

// 07 DD is 2013 and 08 06 is 2054. A low-byte-first 2024 arrives as E8 07, whose first byte is
// neither 7 nor 8, so it falls to layout 2.
ClockLayout clockLayoutOf(uint8_t byte0, uint8_t byte1) {
    if ((byte0 == 7 && byte1 > 220) || (byte0 == 8 && byte1 < 7)) return ClockLayout::YearFirst;
    return ClockLayout::WeekdayBeforeHour;
}

// The layouts differ in the byte order of the year and in the weekday's place: last in layout 1,
// before the hour in layout 2. Unknown is written as layout 2, although decodeClock refuses it.
ClockValue encodeClock(protocol::DateTime value, ClockLayout layout) {
    const protocol::CivilDateTime c = value.civil();
    const auto year = static_cast<uint16_t>(c.year);
    const auto yearHigh = static_cast<uint8_t>(year >> 8);
    const auto yearLow = static_cast<uint8_t>(year & 0xFF);
    const auto b = [](int v) { return static_cast<uint8_t>(v); };
    if (layout == ClockLayout::YearFirst)
        return {yearHigh,  yearLow,     b(c.month),  b(c.day),
                b(c.hour), b(c.minute), b(c.second), sundayWeekday(value)};
    return {yearLow,   yearHigh,    b(c.month), b(c.day), sundayWeekday(value),
            b(c.hour), b(c.minute), b(c.second)};
}

std::optional<protocol::DateTime> decodeClock(std::span<const uint8_t, kClockValueSize> v,
                                              ClockLayout layout) {
    switch (layout) {
        case ClockLayout::YearFirst:
            return fromParts(v[0] << 8 | v[1], v[2], v[3], v[4], v[5], v[6]);
        case ClockLayout::WeekdayBeforeHour:
            return fromParts(v[1] << 8 | v[0], v[2], v[3], v[5], v[6], v[7]);
        case ClockLayout::Unknown:
            break;
    }
    return std::nullopt;
}

// The 22 bytes are 12 of header, the 8-byte value and 2 more. The layout is taken from this reply,
// not from an earlier one.
std::optional<protocol::DateTime> decodeClockReply(std::span<const uint8_t> reply) {
    if (reply.size() < kClockReplySize) return std::nullopt;
    const auto value = reply.subspan<12, kClockValueSize>();
    return decodeClock(value, clockLayoutOf(value[0], value[1]));
}

// Bits 12-15 hold the month, 16-20 the day, 21-25 the hour and 26-31 the minute; only the year
// differs. 2024-03-15 08:30 is 0x790F37E8 in layout 2 (year in bits 0-11) and 0x790F3300 in layout
// 1 (24 in bits 5-11). Seconds are always 0.
std::optional<protocol::DateTime> decodeEventTime(uint32_t t, ClockLayout layout) {
    const int month = static_cast<int>((t >> 12) & 15);
    const int day = static_cast<int>((t >> 16) & 31);
    const int hour = static_cast<int>((t >> 21) & 31);
    const int minute = static_cast<int>(t >> 26);
    switch (layout) {
        case ClockLayout::YearFirst:
            return fromParts(static_cast<int>((t >> 5) & 127) + 2000, month, day, hour, minute, 0);
        case ClockLayout::WeekdayBeforeHour:
            return fromParts(static_cast<int>(t & 4095), month, day, hour, minute, 0);
        case ClockLayout::Unknown:
            break;
    }
    return std::nullopt;
}

std::array<uint8_t, kSetClockSize> setClockRequest(uint8_t terminalId, const ClockValue& clock) {
    std::array<uint8_t, kSetClockSize> out{};
    const Frame head =
        frameFrom(terminalId, std::array<uint8_t, 11>{0xB3, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00});
    std::copy(head.begin(), head.end(), out.begin());
    out[16] = 0x55;
    out[17] = 0xAA;
    std::copy(clock.begin(), clock.end(), out.begin() + 18);
    // Runs last because it covers bytes 0 to 25, including the first frame's own checksum at 14
    // and 15.
    appendChecksum(out);
    return out;
}

// Any layout other than YearFirst is treated as layout 2, here and in blockReplySize, so both must
// be given the same layout, kind and count.
Frame blockRequest(uint8_t terminalId, DownloadKind kind, ClockLayout layout, int block, int count,
                   uint32_t total) {
    std::array<uint8_t, 11> bytes{};
    bytes[0] = kind == DownloadKind::New ? 0xA1 : 0xA4;
    auto params = std::span<uint8_t>(bytes).subspan(1);  // frame bytes 4..13
    if (layout == ClockLayout::YearFirst) {
        if (kind == DownloadKind::New) params[0] = 0x08;
        // A full block of 125 records asks for 1000 bytes, sent as E8 03.
        putLe16(params.subspan(8), static_cast<uint16_t>(8 * count));
    } else {
        // Only the first block of a layout 2 download carries the total, cut to its low 16 bits.
        if (block == 0) putLe16(params.subspan(4), static_cast<uint16_t>(total));
        putLe16(params.subspan(8),
                kind == DownloadKind::New ? static_cast<uint16_t>(12 * count) : uint16_t{0x0400});
    }
    putLe16(params.subspan(6), static_cast<uint16_t>(block));
    return frameFrom(terminalId, bytes);
}

// For new events this is the length asked for plus 14: 85 layout 2 records give 1020 + 14 = 1034
// bytes.
std::size_t blockReplySize(DownloadKind kind, ClockLayout layout, int count) {
    const auto k = static_cast<std::size_t>(count);
    if (layout == ClockLayout::YearFirst) return 8 * k + 14;
    return 12 * k + (kind == DownloadKind::New ? 14 : 18);
}

bool decodeLayout1Block(std::span<const uint8_t> reply, int count, std::vector<NdkEvent>& out) {
    // A negative count must be refused before blockReplySize turns it into a huge unsigned size.
    if (count < 0 ||
        reply.size() < blockReplySize(DownloadKind::New, ClockLayout::YearFirst, count))
        return false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        NdkEvent event;
        // The card number fills the upper 28 bits of its word; the low four are dropped.
        event.card = le32(reply.subspan(12 + 8 * i)) >> 4;
        event.rawTime = le32(reply.subspan(16 + 8 * i));
        // The kind shares the time word, in its low four bits, below the year field.
        event.kind = reply[16 + 8 * i] & 15;
        event.time = decodeEventTime(event.rawTime, ClockLayout::YearFirst);
        out.push_back(event);
    }
    return true;
}

// Only copies bytes; the records stay undecoded until decodeLayout2Area gets the whole area, so
// blocks must be appended in order.
bool appendLayout2Block(std::span<const uint8_t> reply, int count, std::vector<uint8_t>& area) {
    if (count < 0 ||
        reply.size() < blockReplySize(DownloadKind::New, ClockLayout::WeekdayBeforeHour, count))
        return false;
    const auto records = reply.subspan(13, 12 * static_cast<std::size_t>(count));
    area.insert(area.end(), records.begin(), records.end());
    return true;
}

// In each 12-byte record the kind is at 0, the card at 3 to 6 and the time at 7 to 10. A tail
// shorter than 12 bytes is ignored.
std::vector<NdkEvent> decodeLayout2Area(std::span<const uint8_t> area) {
    std::vector<NdkEvent> out;
    out.reserve(area.size() / 12);
    for (std::size_t at = 0; at + 12 <= area.size(); at += 12) {
        NdkEvent event;
        event.kind = area[at] & 15;
        event.card = le32(area.subspan(at + 3));
        event.rawTime = le32(area.subspan(at + 7));
        event.time = decodeEventTime(event.rawTime, ClockLayout::WeekdayBeforeHour);
        out.push_back(event);
    }
    return out;
}

// The byte length goes out twice, as 32 bits in frame bytes 4 to 7 and as its low 16 bits in 12
// and 13. 100 records give 2000, so D0 07 00 00 and D0 07; from 3277 records on, only the first
// field holds the full length.
Frame ndk53DownloadRequest(uint8_t terminalId, uint32_t count) {
    std::array<uint8_t, 11> bytes{0xA1, 0x08, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00};
    const uint32_t length = 20 * count;
    putLe32(std::span<uint8_t>(bytes).subspan(1), length);
    putLe16(std::span<uint8_t>(bytes).subspan(9), static_cast<uint16_t>(length));
    return frameFrom(terminalId, bytes);
}

std::size_t ndk53DownloadReplySize(uint32_t count) {
    return 20 * static_cast<std::size_t>(count) + 14;
}

// Records start at offset 14, 20 bytes apart, with the kind at 0, the card at 2 and the time at 6.
// Times are read as layout 2 whatever the terminal's clock shows.
bool decodeNdk53Records(std::span<const uint8_t> reply, uint32_t count,
                        std::vector<NdkEvent>& out) {
    if (reply.size() < ndk53DownloadReplySize(count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        NdkEvent event;
        event.kind = reply[14 + 20 * i] & 15;
        event.card = le32(reply.subspan(16 + 20 * i));
        event.rawTime = le32(reply.subspan(20 + 20 * i));
        event.time = decodeEventTime(event.rawTime, ClockLayout::WeekdayBeforeHour);
        out.push_back(event);
    }
    return true;
}

}  // namespace server::terminals::ndk
