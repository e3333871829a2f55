/*
 * Pins the NDK-18 byte formats without a connection: time values, command frames, short and data
 * packets, acknowledgements and replies. Requests are compared with literal bytes or by id and
 * checksum. Replies are either built by the simulator's helpers or filled by hand at fixed
 * offsets, then passed to the decoders. The decoders are also given replies with bytes missing at
 * the end, which they must refuse.
 */
#include "server/terminals/ndk/ndk18_frames.h"

#include <gtest/gtest.h>

#include <vector>

#include "server/terminals/ndk/ndk_frames.h"
#include "tests/sim/ndk/ndk_terminal_bytes.h"

namespace server::terminals::ndk {
namespace {

using protocol::DateTime;
using Bytes = std::vector<uint8_t>;

// Uses EXPECT because the fatal ASSERT macros need a function returning void. An invalid date
// therefore marks the test as failed but still returns a default DateTime.
DateTime at(int y, int mo, int d, int h, int mi, int s = 0) {
    DateTime out;
    EXPECT_TRUE(DateTime::tryFromCivil({y, mo, d, h, mi, s, 0}, out));
    return out;
}

template <std::size_t N>
Bytes bytesOf(const std::array<uint8_t, N>& a) {
    return {a.begin(), a.end()};
}

TEST(Ndk18Frames, TimeValuesCountSecondsFrom2000) {
    struct Case {
        uint32_t value;
        DateTime time;
    } cases[] = {
        {0, at(2000, 1, 1, 0, 0, 0)},
        {2678399, at(2000, 1, 31, 23, 59, 59)},
        {31622399, at(2000, 12, 31, 23, 59, 59)},  // a leap year
        {36750600, at(2001, 3, 1, 8, 30, 0)},
    };
    // Each pair is checked in both directions. For 2001-03-01 08:30:00 the count is 366 days of
    // 2000 plus 59 days, 425 * 86400 = 36720000, plus 30600 seconds for 08:30, which gives
    // 36750600.
    for (const Case& c : cases) {
        EXPECT_EQ(ndk18DecodeTime(c.value), c.time) << c.value;
        EXPECT_EQ(ndk18EncodeTime(c.time), c.value) << c.value;
    }
    // The count is unsigned and starts at 2000-01-01 00:00:00, so one second earlier must be
    // refused and not wrap round to a huge value.
    EXPECT_FALSE(ndk18EncodeTime(at(1999, 12, 31, 23, 59, 59)));
}

TEST(Ndk18Frames, SetClockExchangeByteForByte) {
    // Terminal 1 set to 2001-03-01 08:30:00 (time value 36750600 = 0x0230C508).
    EXPECT_EQ(
        bytesOf(ndk18CommandFrame(1, Ndk18Command::SetClock)),
        (Bytes{0x55, 0xAA, 0x01, 0x00, 0x79, 0x19, 0x0F, 0x01, 0x04, 0, 0, 0, 0, 0, 0xA6, 0x01}));
    EXPECT_EQ(bytesOf(ndk18ShortPacket(1)),
              (Bytes{0x5A, 0xA5, 0x01, 0x00, 0x01, 0x00, 0x01, 0x01}));
    EXPECT_EQ(bytesOf(ndk18DataPacket(1, 36750600)),
              (Bytes{0x5A, 0xA5, 0x01, 0x00, 0x08, 0xC5, 0x30, 0x02, 0xFF, 0x01}));
    EXPECT_EQ(bytesOf(ndk18Ack(1)),
              (Bytes{0xAA, 0x55, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0x01, 0x01}));
}

TEST(Ndk18Frames, SixteenBitIdInEveryFrameAndExpectedReply) {
    const uint16_t id = 258;
    for (Ndk18Command command :
         {Ndk18Command::Disable, Ndk18Command::Enable, Ndk18Command::GetClock,
          Ndk18Command::GetEventCount, Ndk18Command::SetClock, Ndk18Command::OpenNewEvents,
          Ndk18Command::NewEventCount}) {
        const Ndk18Frame frame = ndk18CommandFrame(id, command);
        EXPECT_EQ(frame[2], 0x02);
        EXPECT_EQ(frame[3], 0x01);
        EXPECT_TRUE(checksumMatches(frame));
    }
    // The confirmation is two packets in one array. Each has its own id and its own checksum, so
    // the sums are checked on the two halves separately.
    const auto confirm = ndk18Confirm(id);
    EXPECT_EQ(confirm[2], 0x02);
    EXPECT_EQ(confirm[3], 0x01);
    EXPECT_EQ(confirm[kNdk18ShortSize + 2], 0x02);
    EXPECT_EQ(confirm[kNdk18ShortSize + 3], 0x01);
    EXPECT_TRUE(checksumMatches(std::span(confirm).first(kNdk18ShortSize)));
    EXPECT_TRUE(checksumMatches(std::span(confirm).subspan(kNdk18ShortSize)));
}

TEST(Ndk18Frames, DownloadRequestCarriesTheCountAndRecordsDecode) {
    const Ndk18Frame frame = ndk18DownloadRequest(1, 300);
    // The count 300 is 0x012C and travels as 2C 01 in bytes 8 and 9. Bytes 14 and 15 are copied
    // from the frame itself, so this comparison says nothing about the sum; the checksum test
    // after it does.
    EXPECT_EQ(bytesOf(frame), (Bytes{0x55, 0xAA, 0x01, 0x00, 0x79, 0x19, 0x07, 0x01, 0x2C, 0x01, 0,
                                     0, 0x01, 0x00, frame[14], frame[15]}));
    EXPECT_TRUE(checksumMatches(frame));
    EXPECT_EQ(ndk18DownloadReplySize(300), 2442u);

    // 0x0FFFFFFF sets all 28 low bits, so a decoder that cuts the card number shorter would fail
    // here.
    const std::vector<sim::NdkPunch> punches = {{1001, at(2024, 2, 29, 7, 59, 30)},
                                                {0x0FFFFFFF, at(2024, 3, 1, 18, 0, 1)}};
    const Bytes reply = sim::ndk18DownloadReply(1, punches);
    std::vector<NdkEvent> events;
    ASSERT_TRUE(decodeNdk18Records(reply, 2, events));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].card, 1001u);
    EXPECT_EQ(events[0].time, at(2024, 2, 29, 7, 59, 30));
    EXPECT_EQ(events[1].card, 0x0FFFFFFFu);
    EXPECT_EQ(events[1].kind, 1);
    EXPECT_FALSE(decodeNdk18Records(std::span(reply).first(reply.size() - 1), 2, events));
}

TEST(Ndk18Frames, CountsAndClockAreReadAtTheirOffsetsOnlyFromCompleteReplies) {
    // The count sits in bytes 16 and 17, low byte first: 2C 01 is 300. A reply that ends early
    // must be refused even though both count bytes are present in it.
    Bytes count(kNdk18CountReplySize, 0);
    count[16] = 0x2C;
    count[17] = 0x01;
    EXPECT_EQ(ndk18EventCount(count), 300u);
    EXPECT_FALSE(ndk18EventCount(std::span(count).first(21)));

    Bytes fresh(kNdk18NewCountReplySize, 0);
    fresh[26] = 5;
    EXPECT_EQ(ndk18NewEventCount(fresh), 5u);
    EXPECT_FALSE(ndk18NewEventCount(std::span(fresh).first(31)));

    Bytes clock(kNdk18ClockReplySize, 0);
    clock[12] = 0x08;
    clock[13] = 0xC5;
    clock[14] = 0x30;
    clock[15] = 0x02;
    EXPECT_EQ(ndk18DecodeClockReply(clock), at(2001, 3, 1, 8, 30, 0));
    EXPECT_FALSE(ndk18DecodeClockReply(std::span(clock).first(31)));
}

}  // namespace
}  // namespace server::terminals::ndk
