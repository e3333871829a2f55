/*
 * Pins the byte formats of the NDK-20 family and the NDK-53 without a connection. Requests are
 * compared with literal bytes, and replies built by the simulator's helpers are decoded back into
 * cards and times. Most of the cases depend on the clock layout, which decides the byte order of
 * the year, the size of an event and the number of events in a block. Checksums are 16-bit sums
 * sent low byte first, and replies that are one byte short must be refused.
 */
#include "server/terminals/ndk/ndk_frames.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/sim/ndk/ndk_terminal_bytes.h"

namespace server::terminals::ndk {
namespace {

using protocol::DateTime;
using Bytes = std::vector<uint8_t>;

// Reports an invalid date with EXPECT, since a function that returns a value cannot use the fatal
// ASSERT macros; the caller then gets a default DateTime.
DateTime at(int y, int mo, int d, int h, int mi, int s = 0) {
    DateTime out;
    EXPECT_TRUE(DateTime::tryFromCivil({y, mo, d, h, mi, s, 0}, out));
    return out;
}

// Taking a span lets frames, acknowledgements and clock values of different sizes all be compared
// as vectors, which also print readably when a test fails.
Bytes bytesOf(std::span<const uint8_t> s) {
    return {s.begin(), s.end()};
}

// Some commands share byte 3 and differ only in byte 4: disable and enable are both 0x81 with 0 or
// 1, and the two counts are both 0xB4 with 6 or 8. For disable on terminal 1 the sum is 55 + AA +
// 01 + 81 + FF + FF = 0x037F, sent as 7F 03.
TEST(NdkFrames, FixedCommandsCarryIdAndComputedChecksum) {
    struct Case {
        NdkCommand command;
        uint8_t id;
        Bytes expected;
    } cases[] = {
        {NdkCommand::Disable,
         1,
         {0x55, 0xAA, 0x01, 0x81, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0x7F, 0x03}},
        {NdkCommand::Enable,
         1,
         {0x55, 0xAA, 0x01, 0x81, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0x80, 0x03}},
        {NdkCommand::GetClock,
         7,
         {0x55, 0xAA, 0x07, 0xB2, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0xC0, 0x01}},
        {NdkCommand::NewEventCount,
         1,
         {0x55, 0xAA, 0x01, 0xB4, 6, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xB8, 0x03}},
        {NdkCommand::AllEventCount,
         1,
         {0x55, 0xAA, 0x01, 0xB4, 8, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xBA, 0x03}},
        {NdkCommand::MarkRead,
         0,
         {0x55, 0xAA, 0x00, 0xA2, 2, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xA1, 0x03}},
    };
    for (const Case& c : cases) {
        const Frame frame = commandFrame(c.id, c.command);
        EXPECT_EQ(bytesOf(frame), c.expected) << static_cast<int>(c.command);
        EXPECT_TRUE(checksumMatches(frame));
    }
}

TEST(NdkFrames, AcknowledgementsAreComparedWholeAndByHeader) {
    const Ack ack = plainAck(3);
    EXPECT_EQ(bytesOf(ack), (Bytes{0xAA, 0x55, 0x03, 0x01, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(isPlainAck(ack, 3));
    EXPECT_FALSE(isPlainAck(ack, 4));  // another terminal's
    // A count reply has the same first four bytes as a plain acknowledgement and carries its value
    // from byte 4: 7E is 126. It must therefore pass the header check but not the whole
    // comparison, or a count could be taken for a bare confirmation.
    const Bytes count{0xAA, 0x55, 0x03, 0x01, 0x7E, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_FALSE(isPlainAck(count, 3));
    EXPECT_TRUE(hasAckHeader(count, 3));
    EXPECT_EQ(ackValue(count), 126u);
    // The length has to be checked before the bytes are compared, as this reply ends before the
    // fourth header byte.
    EXPECT_FALSE(hasAckHeader(Bytes{0xAA, 0x55, 0x03}, 3));          // short
    EXPECT_FALSE(isPlainAck(Bytes(ack.begin(), ack.end() - 1), 3));  // short
}

// The first two bytes are read as a big-endian year, and only 2013 (07 DD) to 2054 (08 06) count
// as YearFirst. Everything outside that range falls to the other layout, including 2012, 2055 and
// zeros. The cases sit on both edges of the range.
TEST(NdkFrames, ClockLayoutFollowsTheYearBytes) {
    struct Case {
        uint8_t b0, b1;
        ClockLayout layout;
    } cases[] = {
        {0x07, 0xDD, ClockLayout::YearFirst},          // 2013 big-endian
        {0x08, 0x06, ClockLayout::YearFirst},          // 2054
        {0xDD, 0x07, ClockLayout::WeekdayBeforeHour},  // 2013 little-endian
        {0x07, 0xDC, ClockLayout::WeekdayBeforeHour},  // 2012: a layout-1 terminal set too early
        {0x08, 0x07, ClockLayout::WeekdayBeforeHour},  // 2055
        {0x00, 0x00, ClockLayout::WeekdayBeforeHour},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clockLayoutOf(c.b0, c.b1), c.layout) << int(c.b0) << " " << int(c.b1);
}

TEST(NdkFrames, ClockValuesRoundTripInBothLayouts) {
    const DateTime value = at(2024, 6, 5, 7, 8, 9);  // a Wednesday
    // 2024 is 0x07E8. YearFirst sends it high byte first and puts the weekday, 3 for Wednesday, at
    // the end. The other layout sends the low byte first and puts the weekday before the hour.
    const ClockValue one = encodeClock(value, ClockLayout::YearFirst);
    EXPECT_EQ(bytesOf(one), (Bytes{0x07, 0xE8, 6, 5, 7, 8, 9, 3}));
    const ClockValue two = encodeClock(value, ClockLayout::WeekdayBeforeHour);
    EXPECT_EQ(bytesOf(two), (Bytes{0xE8, 0x07, 6, 5, 3, 7, 8, 9}));
    EXPECT_EQ(decodeClock(one, ClockLayout::YearFirst), value);
    EXPECT_EQ(decodeClock(two, ClockLayout::WeekdayBeforeHour), value);
    // Without a known layout the bytes have no single meaning, so decoding is refused instead of
    // guessed.
    EXPECT_FALSE(decodeClock(two, ClockLayout::Unknown));
    const ClockValue bad{0xE8, 0x07, 2, 30, 0, 7, 8, 9};  // 30 February
    EXPECT_FALSE(decodeClock(bad, ClockLayout::WeekdayBeforeHour));

    Bytes reply(kClockReplySize, 0);
    // The clock value starts at byte 12 of the reply. No layout is passed in: the decoder finds it
    // from the year bytes, so the same buffer is read correctly with 07 E8 and with E8 07.
    std::copy(one.begin(), one.end(), reply.begin() + 12);
    EXPECT_EQ(decodeClockReply(reply), value);
    std::copy(two.begin(), two.end(), reply.begin() + 12);
    EXPECT_EQ(decodeClockReply(reply), value);
    reply.pop_back();
    EXPECT_FALSE(decodeClockReply(reply));
}

TEST(NdkFrames, EventTimesDecodeByLayoutAndRefuseImpossibleValues) {
    using sim::ndkEventTime;
    const DateTime value = at(2023, 12, 31, 23, 59);
    EXPECT_EQ(decodeEventTime(ndkEventTime(value, ClockLayout::YearFirst), ClockLayout::YearFirst),
              value);
    EXPECT_EQ(decodeEventTime(ndkEventTime(value, ClockLayout::WeekdayBeforeHour),
                              ClockLayout::WeekdayBeforeHour),
              value);
    // Month 0, minute 60, 31 April, hour 24: no punch time.
    const uint32_t impossible[] = {
        2024u | 0u << 12 | 1u << 16, 2024u | 1u << 12 | 1u << 16 | 60u << 26,
        2024u | 4u << 12 | 31u << 16, 2024u | 1u << 12 | 1u << 16 | 24u << 21};
    // The packed time has the year from bit 0, the month from bit 12, the day from bit 16, the
    // hour from bit 21 and the minute from bit 26. Hour 24 fits in five bits and minute 60 in six,
    // so the fields can hold values that the decoder has to refuse.
    for (uint32_t t : impossible)
        EXPECT_FALSE(decodeEventTime(t, ClockLayout::WeekdayBeforeHour)) << t;
    EXPECT_FALSE(decodeEventTime(0, ClockLayout::YearFirst));
}

TEST(NdkFrames, SetClockRequestKeepsTheKnownBytesAndComputesBothSums) {
    const DateTime value = at(2024, 6, 5, 7, 8, 9);
    // The request is 28 bytes: a 16-byte command frame with its own sum, then 55 AA, the eight
    // clock bytes and a second sum.
    const auto request = setClockRequest(1, encodeClock(value, ClockLayout::WeekdayBeforeHour));
    const Bytes head{0x55, 0xAA, 0x01, 0xB3, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00, 0xBB, 0x01};
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 16), head);
    EXPECT_EQ(Bytes(request.begin() + 16, request.begin() + 26),
              (Bytes{0x55, 0xAA, 0xE8, 0x07, 6, 5, 3, 7, 8, 9}));
    // The second sum runs over all 26 bytes before it, the first frame and its checksum included,
    // not just over the data part. Here that is 0x048B, sent as 8B 04.
    EXPECT_EQ(sum16(std::span(request).first(26)), request[26] | request[27] << 8);

    // Another terminal id: the first frame's sum follows its bytes.
    const auto second = setClockRequest(2, encodeClock(value, ClockLayout::WeekdayBeforeHour));
    // Raising the id from 1 to 2 raises the first sum from 0x01BB to 0x01BC. A checksum kept as a
    // constant would be right for terminal 1 only.
    EXPECT_EQ(second[2], 0x02);
    EXPECT_EQ(second[14], 0xBC);
    EXPECT_EQ(second[15], 0x01);
    EXPECT_TRUE(checksumMatches(std::span(second).first(16)));
    EXPECT_TRUE(checksumMatches(second));
}

TEST(NdkFrames, BlockRequestsSplitTheDownloadByLayout) {
    // 126 events in layout 1: blocks of 125 and 1.
    const Frame first = blockRequest(1, DownloadKind::New, ClockLayout::YearFirst, 0, 125, 126);
    // Bytes 10 and 11 hold the block index, and bytes 12 and 13 the size of its events at 8 bytes
    // each: 125 * 8 = 1000 = 0x03E8. The second block has index 1 and asks for 1 * 8 = 8 bytes.
    EXPECT_EQ(bytesOf(first), (Bytes{0x55, 0xAA, 0x01, 0xA1, 0x08, 0, 0, 0, 0, 0, 0x00, 0x00, 0xE8,
                                     0x03, first[14], first[15]}));
    const Frame second = blockRequest(1, DownloadKind::New, ClockLayout::YearFirst, 1, 1, 126);
    EXPECT_EQ(bytesOf(second), (Bytes{0x55, 0xAA, 0x01, 0xA1, 0x08, 0, 0, 0, 0, 0, 0x01, 0x00, 0x08,
                                      0x00, second[14], second[15]}));
    // 125 * 8 = 1000 bytes of events plus 14 more.
    EXPECT_EQ(blockReplySize(DownloadKind::New, ClockLayout::YearFirst, 125), 1014u);
    const Frame all = blockRequest(1, DownloadKind::All, ClockLayout::YearFirst, 0, 3, 3);
    EXPECT_EQ(all[3], 0xA4);
    EXPECT_EQ(all[4], 0x00);

    // 86 events in layout 2: blocks of 85 and 1, the first carrying the total.
    const Frame l2first =
        blockRequest(1, DownloadKind::New, ClockLayout::WeekdayBeforeHour, 0, 85, 86);
    // Events take 12 bytes in this layout, so 85 of them are 1020 = 0x03FC. Byte 8 carries the
    // total of 86 in the first block only; the second block has 0 there.
    EXPECT_EQ(bytesOf(l2first), (Bytes{0x55, 0xAA, 0x01, 0xA1, 0, 0, 0, 0, 86, 0, 0, 0, 0xFC, 0x03,
                                       l2first[14], l2first[15]}));
    const Frame l2second =
        blockRequest(1, DownloadKind::New, ClockLayout::WeekdayBeforeHour, 1, 1, 86);
    EXPECT_EQ(l2second[8], 0);
    EXPECT_EQ(l2second[10], 1);
    EXPECT_EQ(l2second[12], 12);
    const Frame l2all = blockRequest(1, DownloadKind::All, ClockLayout::WeekdayBeforeHour, 0, 2, 2);
    // The full download in this layout asks for 0x0400 = 1024 bytes, although two events fill only
    // 2 * 12 = 24. The expected reply of 42 bytes is those 24 plus 18.
    EXPECT_EQ(l2all[12], 0x00);
    EXPECT_EQ(l2all[13], 0x04);
    EXPECT_EQ(blockReplySize(DownloadKind::All, ClockLayout::WeekdayBeforeHour, 2), 42u);
    // The comparisons above copy bytes 14 and 15 from the frames themselves, so the sums are
    // really tested only here.
    for (const Frame& f : {first, second, all, l2first, l2second, l2all})
        EXPECT_TRUE(checksumMatches(f));
}

TEST(NdkFrames, BlockRecordsDecodeFromTheTerminalsBytes) {
    const std::vector<sim::NdkPunch> punches = {{12345, at(2024, 1, 2, 8, 30)},
                                                {7, at(2024, 1, 2, 17, 5)},
                                                {0x0FFFFFFF, at(2030, 12, 31, 23, 59)}};
    for (ClockLayout layout : {ClockLayout::YearFirst, ClockLayout::WeekdayBeforeHour}) {
        const Bytes reply = sim::ndk20BlockReply(1, layout, punches);
        ASSERT_EQ(reply.size(), blockReplySize(DownloadKind::New, layout, 3));
        std::vector<NdkEvent> events;
        if (layout == ClockLayout::YearFirst) {
            ASSERT_TRUE(decodeLayout1Block(reply, 3, events));
            // The refused short block must leave the list as it was, because the three events
            // decoded before it are compared below.
            EXPECT_FALSE(decodeLayout1Block(std::span(reply).first(reply.size() - 1), 3, events));
        } else {
            // Layout 2 is read in two steps: the blocks are first appended to one byte area, and
            // the events are decoded from that area afterwards. The failed append must add nothing
            // to it, or the decoded events would no longer match.
            std::vector<uint8_t> area;
            ASSERT_TRUE(appendLayout2Block(reply, 3, area));
            EXPECT_FALSE(appendLayout2Block(std::span(reply).first(reply.size() - 1), 3, area));
            events = decodeLayout2Area(area);
        }
        ASSERT_EQ(events.size(), punches.size());
        for (std::size_t i = 0; i < punches.size(); ++i) {
            EXPECT_EQ(events[i].card, punches[i].card);
            EXPECT_EQ(events[i].time, punches[i].time);
        }
    }
}

TEST(NdkFrames, Ndk53DownloadAsksForTwentyBytesPerEvent) {
    const Frame frame = ndk53DownloadRequest(1, 3);
    // 3 * 20 = 60 = 0x3C, written once in bytes 4 to 7 and again in bytes 12 and 13. The reply
    // size checked below is the same 60 bytes plus 14.
    EXPECT_EQ(bytesOf(frame), (Bytes{0x55, 0xAA, 0x01, 0xA1, 0x3C, 0x00, 0x00, 0x00, 0, 0, 0, 0,
                                     0x3C, 0x00, frame[14], frame[15]}));
    EXPECT_TRUE(checksumMatches(frame));
    EXPECT_EQ(ndk53DownloadReplySize(3), 74u);

    const std::vector<sim::NdkPunch> punches = {{4711, at(2025, 3, 4, 9, 15)},
                                                {99, at(2025, 3, 4, 9, 16)}};
    const Bytes reply = sim::ndk53DownloadReply(1, punches);
    std::vector<NdkEvent> events;
    ASSERT_TRUE(decodeNdk53Records(reply, 2, events));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].card, 4711u);
    EXPECT_EQ(events[1].time, at(2025, 3, 4, 9, 16));
    // One missing byte at the end makes the whole reply invalid, even though the first record is
    // complete.
    EXPECT_FALSE(decodeNdk53Records(std::span(reply).first(reply.size() - 1), 2, events));
}

}  // namespace
}  // namespace server::terminals::ndk
