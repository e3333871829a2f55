/*
 * Builds the frames sent to the terminal and the replies expected from it, and decodes what comes
 * back. Commands share one layout: a fixed head with the terminal id, eight command bytes and a
 * checksum. Times travel as whole seconds since 2000-01-01, and numbers are little-endian. The
 * decoders check only the length of a reply, not its head or checksum.
 */
#include "server/terminals/ndk/ndk18_frames.h"

#include <algorithm>

#include "server/terminals/ndk/ndk_bytes.h"
#include "server/terminals/ndk/ndk_frames.h"

namespace server::terminals::ndk {

namespace {

// Bytes 6..13 of the fixed commands.
struct Ndk18CommandBytes {
    Ndk18Command command;
    std::array<uint8_t, 8> bytes;
};
constexpr Ndk18CommandBytes kCommands[] = {
    {Ndk18Command::Disable, {0x0B, 0x01, 0, 0, 0, 0, 0, 0}},
    {Ndk18Command::Enable, {0x0C, 0x01, 0, 0, 0, 0, 0, 0}},
    {Ndk18Command::GetClock, {0x0E, 0x01, 0x04, 0, 0, 0, 0, 0}},
    {Ndk18Command::GetEventCount, {0x08, 0x01, 0, 0, 0, 0, 0x06, 0}},
    {Ndk18Command::SetClock, {0x0F, 0x01, 0x04, 0, 0, 0, 0, 0}},
    {Ndk18Command::OpenNewEvents, {0x52, 0, 0, 0, 0, 0, 0, 0}},
    {Ndk18Command::NewEventCount, {0x06, 0x01, 0, 0, 0, 0, 0, 0}},
};

constexpr int64_t kSecondsPerDay = 86'400;
const protocol::DateTime kTimeEpoch = protocol::DateTime::fromDate(2000, 1, 1);

// Bytes 2..3 hold the terminal id and 6..13 the command. The checksum is appended last because the
// bytes before it must be final.
Ndk18Frame frameFrom(uint16_t terminalId, std::span<const uint8_t, 8> bytes) {
    Ndk18Frame frame{0x55, 0xAA};
    putLe16(std::span<uint8_t>(frame).subspan(2), terminalId);
    frame[4] = 0x79;
    frame[5] = 0x19;
    std::copy(bytes.begin(), bytes.end(), frame.begin() + 6);
    appendChecksum(frame);
    return frame;
}

}  // namespace

Ndk18Frame ndk18CommandFrame(uint16_t terminalId, Ndk18Command command) {
    for (const Ndk18CommandBytes& c : kCommands)
        if (c.command == command) return frameFrom(terminalId, c.bytes);
    // A command without a row in kCommands yields an all-zero frame, so a new Ndk18Command needs
    // its row as well.
    return {};
}

Ndk18Frame ndk18DownloadRequest(uint16_t terminalId, uint32_t count) {
    std::array<uint8_t, 8> bytes{0x07, 0x01, 0x01, 0, 0, 0, 0x01, 0};
    // Replaces bytes 2..5 of the array, including the 0x01 placed there: a count of 300 is written
    // as 2C 01 00 00.
    putLe32(std::span<uint8_t>(bytes).subspan(2), count);  // frame bytes 8..11
    return frameFrom(terminalId, bytes);
}

std::size_t ndk18DownloadReplySize(uint32_t count) {
    // Eight bytes per punch plus 42 around them. Three punches make 66 bytes: records start at 26,
    // 34 and 42, and 16 bytes follow the last one.
    return 8 * static_cast<std::size_t>(count) + 42;
}

std::array<uint8_t, kNdk18ShortSize> ndk18ShortPacket(uint16_t terminalId) {
    std::array<uint8_t, kNdk18ShortSize> out{0x5A, 0xA5, 0, 0, 0x01, 0x00};
    putLe16(std::span<uint8_t>(out).subspan(2), terminalId);
    appendChecksum(out);
    return out;
}

std::array<uint8_t, kNdk18AckSize> ndk18Ack(uint16_t terminalId) {
    std::array<uint8_t, kNdk18AckSize> out{0xAA, 0x55, 0, 0, 0, 0, 0x01};
    putLe16(std::span<uint8_t>(out).subspan(2), terminalId);
    appendChecksum(out);
    return out;
}

// The order matters, since the reply is compared byte by byte: short packet first, ack directly
// behind it.
std::array<uint8_t, kNdk18ConfirmSize> ndk18Confirm(uint16_t terminalId) {
    std::array<uint8_t, kNdk18ConfirmSize> out{};
    const auto shortPacket = ndk18ShortPacket(terminalId);
    const auto ack = ndk18Ack(terminalId);
    std::copy(shortPacket.begin(), shortPacket.end(), out.begin());
    std::copy(ack.begin(), ack.end(), out.begin() + kNdk18ShortSize);
    return out;
}

std::array<uint8_t, kNdk18DataSize> ndk18DataPacket(uint16_t terminalId, uint32_t timeValue) {
    std::array<uint8_t, kNdk18DataSize> out{0x5A, 0xA5};
    putLe16(std::span<uint8_t>(out).subspan(2), terminalId);
    putLe32(std::span<uint8_t>(out).subspan(4), timeValue);
    appendChecksum(out);
    return out;
}

// Milliseconds are dropped: 2000-01-02 00:00:10.500 becomes 86400 + 10 = 86410. The 32 bits end at
// 2136-02-07 06:28:15; a time beyond that, or before 2000, gives nullopt.
std::optional<uint32_t> ndk18EncodeTime(protocol::DateTime value) {
    const int64_t days = value.wholeDays() - kTimeEpoch.wholeDays();
    const int64_t seconds = days * kSecondsPerDay + value.timeOfDayMs() / 1000;
    if (seconds < 0 || seconds > int64_t{UINT32_MAX}) return std::nullopt;
    return static_cast<uint32_t>(seconds);
}

protocol::DateTime ndk18DecodeTime(uint32_t value) {
    // Widened before multiplying, as 5,000,000 seconds already give more milliseconds than 32 bits
    // hold.
    return protocol::DateTime::fromMilliseconds(kTimeEpoch.milliseconds() + int64_t{value} * 1000);
}

std::optional<protocol::DateTime> ndk18DecodeClockReply(std::span<const uint8_t> reply) {
    if (reply.size() < kNdk18ClockReplySize) return std::nullopt;
    return ndk18DecodeTime(le32(reply.subspan(12)));
}

std::optional<uint32_t> ndk18EventCount(std::span<const uint8_t> reply) {
    if (reply.size() < kNdk18CountReplySize) return std::nullopt;
    return le32(reply.subspan(16));
}

std::optional<uint32_t> ndk18NewEventCount(std::span<const uint8_t> reply) {
    if (reply.size() < kNdk18NewCountReplySize) return std::nullopt;
    return le32(reply.subspan(26));
}

bool decodeNdk18Records(std::span<const uint8_t> reply, uint32_t count,
                        std::vector<NdkEvent>& out) {
    // One check covers every read in the loop, since the last record ends 16 bytes before the
    // required size. A short reply adds nothing to out.
    if (reply.size() < ndk18DownloadReplySize(count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        NdkEvent event;
        event.rawTime = le32(reply.subspan(26 + 8 * i));
        // Kind and card share the record's second word: kind in the low 4 bits, card in the upper
        // 28. Bytes 41 23 01 00 read as 0x00012341, which gives kind 1 and card 0x1234, or 4660.
        event.kind = reply[30 + 8 * i] & 15;
        event.card = le32(reply.subspan(30 + 8 * i)) >> 4;
        event.time = ndk18DecodeTime(event.rawTime);
        out.push_back(event);
    }
    return true;
}

}  // namespace server::terminals::ndk
