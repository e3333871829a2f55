// The ZK packet codec: the connect packet byte for byte, the checksum of an
// odd data length, the month-of-31-days time value, records, and frames
// that are refused before anything is allocated.

#include "server/terminals/zk/zk_packet.h"

#include <gtest/gtest.h>

#include <string>

namespace server::terminals::zk {
namespace {

// Takes ints so that values above 0x7F can be written plainly; as char literals in braces they
// would be narrowing errors where char is signed.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// After the four fixed bytes come the body length 8 and the command 0x03E8, both low byte first,
// then the checksum 0xFC17, which is 0xFFFF - 0x03E8, and zeros for session and reply.
TEST(ZkPacket, ConnectPacketIsTheFixedSixteenBytes) {
    EXPECT_EQ(buildZkPacket(kCmdConnect, 0, 0),
              bytes({0x50, 0x50, 0x82, 0x7D, 0x08, 0, 0, 0, 0xE8, 0x03, 0x17, 0xFC, 0, 0, 0, 0}));
    EXPECT_EQ(zkChecksum(kCmdConnect, 0, 0, {}), 0xFFFF - 0x03E8);
}

TEST(ZkPacket, OddDataLengthCountsTheLastByteAsALowByte) {
    // The length is given because the constructor would otherwise stop at the NUL and leave 12
    // bytes, an even length that misses the case under test.
    const std::string option("~ZKFPVersion\0", 13);
    // Works the sum out separately from the codec: command, session and reply first, then the data
    // as 16-bit words with the low byte first.
    uint32_t sum = kCmdOption + 7 + 2;
    for (size_t i = 0; i + 1 < option.size(); i += 2)
        sum += static_cast<uint8_t>(option[i]) | (static_cast<uint8_t>(option[i + 1]) << 8);
    sum += static_cast<uint8_t>(option[12]);
    while (sum > 0xFFFF) sum -= 0xFFFF;
    EXPECT_EQ(zkChecksum(kCmdOption, 7, 2, option), 0xFFFF - sum);

    const auto parsed = parseZkPacket(buildZkPacket(kCmdOption, 7, 2, option));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->code, kCmdOption);
    EXPECT_EQ(parsed->session, 7);
    EXPECT_EQ(parsed->reply, 2);
    EXPECT_EQ(parsed->data, option);
}

TEST(ZkPacket, TimeValueRoundTrips) {
    const protocol::CivilDateTime leap{2024, 2, 29, 13, 45, 30, 0};
    // Every month counts as 31 days: (24 * 12 * 31 + 31 + 28) = 8,987 days, times 86,400 s, plus
    // 49,530 s for 13:45:30, gives 776,526,330.
    EXPECT_EQ(encodeZkTime(leap), 776526330u);
    const auto back = decodeZkTime(776526330u);
    EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour, back.minute, back.second),
              std::tie(leap.year, leap.month, leap.day, leap.hour, leap.minute, leap.second));
    const auto zero = decodeZkTime(0);
    EXPECT_EQ(std::tie(zero.year, zero.month, zero.day, zero.hour, zero.minute, zero.second),
              std::make_tuple(2000, 1, 1, 0, 0, 0));
}

TEST(ZkPacket, RecordsGiveTheUserIdAndTime) {
    struct Case {
        std::string userId;
        std::optional<int64_t> card;
    };
    // Spaces around the digits are accepted, but "12x" must not pass as 12, and an empty id is not
    // card 0.
    for (const Case& c : {Case{"1234", 1234}, Case{" 77 ", 77}, Case{"ABC12", std::nullopt},
                          Case{"", std::nullopt}, Case{"12x", std::nullopt}}) {
        // Starts as zeros, so the id written at offset 2 is followed by NULs. The time goes in at
        // offset 27, low byte first.
        std::string record(kRecordSize, '\0');
        record.replace(2, c.userId.size(), c.userId);
        std::string time;
        appendLe32(time, 776526330u);
        record.replace(27, 4, time);
        const ZkRecord decoded = decodeZkRecord(record);
        EXPECT_EQ(decoded.card, c.card) << c.userId;
        // The time is decoded even when the user id gives no card.
        EXPECT_EQ(decoded.when.day, 29);
    }
}

TEST(ZkPacket, MalformedFramesAreRefused) {
    const std::string good = buildZkPacket(kReplyOk, 1, 1, "abc");
    EXPECT_TRUE(parseZkPacket(good));
    std::string badMagic = good;
    badMagic[0] = 0x51;
    std::string huge = good;
    // The body length sits at offset 4, low byte first, so this claims 0x7FFFFFFF bytes.
    huge.replace(4, 4, bytes({0xFF, 0xFF, 0xFF, 0x7F}));
    std::string tiny = good;
    // A body of 7 is one byte short of the 8 that command, checksum, session and reply take.
    tiny.replace(4, 4, bytes({0x07, 0, 0, 0}));
    // The good packet has 19 bytes: 7 of them end inside the 8-byte prefix, and 18 lack only the
    // last byte of data.
    for (const std::string& bad : {badMagic, huge, tiny, good.substr(0, 7), good.substr(0, 18)})
        EXPECT_FALSE(parseZkPacket(bad));
    EXPECT_FALSE(zkBodyLength(huge));
}

}  // namespace
}  // namespace server::terminals::zk
