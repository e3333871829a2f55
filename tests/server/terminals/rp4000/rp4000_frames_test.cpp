// RP4000 frames byte for byte: the pushed punch of terminal 1 (card 291 at
// 2024-05-21 08:30) and its acknowledgement, the identify and clock
// requests, noise before the frame; and the lines that are refused, each
// with its reason: garbage, a length that does not match, a wrong
// checksum, no hex, a punch of another length or with an impossible date.

#include "server/terminals/rp4000/rp4000_frames.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/server/terminals/terminal_test_support.h"

namespace server::terminals::rp4000 {
namespace {

using server::terminals::testing::at;

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST(Rp4000Frames, TheExamplesByteForByte) {
    EXPECT_EQ(encodeRp4000Frame({kTypeRequest, 0, bytes({kRequestIdentify})}), "S0030002FA");
    EXPECT_EQ(encodeRp4000Frame({kTypeRequest, 0, bytes({kRequestClock})}), "S0030001FB");
    EXPECT_EQ(encodeRp4000Frame({kTypeAck, 1, bytes({kAckStored})}), "S90301FFFC");
    EXPECT_EQ(encodeRp4000Frame({kTypePunch, 1, encodeRp4000Punch(291, {2024, 5, 21, 8, 30})}),
              "S20A01000123081E15051878");

    for (const char* line : {"S20A01000123081E15051878\r\n", "\x7f#!xS20A01000123081E15051878"}) {
        const auto frame = parseRp4000Frame(line);
        ASSERT_TRUE(frame) << line;
        EXPECT_EQ(frame->type, kTypePunch);
        EXPECT_EQ(frame->address, 1);
        const auto punch = decodeRp4000Punch(frame->data);
        ASSERT_TRUE(punch);
        EXPECT_EQ(punch->card, 291);
        EXPECT_EQ(punch->when, at(2024, 5, 21, 8, 30));
    }
    // Firmware that adds a ninth byte.
    const auto nine = decodeRp4000Punch(encodeRp4000Punch(7, {2031, 12, 31, 23, 59}) + '\x01');
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->when, at(2031, 12, 31, 23, 59));
}

TEST(Rp4000Frames, TheClockBothWays) {
    const auto data = encodeRp4000Clock(at(2024, 5, 21, 8, 30, 15));  // a Tuesday
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, bytes({1, 8, 30, 15, 21, 5, 24, 2}));
    EXPECT_EQ(encodeRp4000Frame({kTypeSetClock, 1, *data}), "S30A0101081E0F150518028A");
    EXPECT_EQ(decodeRp4000Clock(*data), at(2024, 5, 21, 8, 30, 15));
    EXPECT_FALSE(encodeRp4000Clock(at(1999, 12, 31)));
    EXPECT_FALSE(decodeRp4000Clock(bytes({1, 8, 30, 15, 31, 2, 24, 2})));  // 31 February
    EXPECT_FALSE(decodeRp4000Clock(bytes({2, 8, 30, 15, 21, 5, 24, 2})));
}

TEST(Rp4000Frames, LinesThatDoNotParseAreRefusedWithTheirReason) {
    struct Case {
        const char* line;
        const char* reason;  // nullptr: an empty line, nothing to say
    };
    const Case cases[] = {
        {"", nullptr},
        {"\r\n", nullptr},
        {"\x01\x02garbage\r\n", "sin trama"},
        {"S20A01000123081E150518", "no coincide"},      // one byte short
        {"S20A01000123081E1505187800", "no coincide"},  // one byte too many
        {"S20A01000123081E15051879", "suma de control"},
        {"S20A01000123081E15G51878", "no hexadecimales"},
        {"SZ0A01000123081E15051878", "cabecera"},
        {"S20100", "no coincide"},  // a length below address and checksum
        {"S2", "incompleta"},
    };
    for (const Case& c : cases) {
        std::string error = "unset";
        EXPECT_FALSE(parseRp4000Frame(c.line, &error)) << c.line;
        if (c.reason)
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << ": " << error;
        else
            EXPECT_EQ(error, "") << c.line;
    }

    // Well-formed frames whose punch is refused.
    struct PunchCase {
        std::string data;
        const char* reason;
    };
    const PunchCase punches[] = {
        {encodeRp4000Punch(5, {2024, 13, 1, 8, 0}), "fecha imposible"},
        {encodeRp4000Punch(5, {2023, 2, 29, 8, 0}), "fecha imposible"},
        {encodeRp4000Punch(5, {2024, 5, 21, 24, 0}), "fecha imposible"},
        {encodeRp4000Punch(5, {2024, 5, 21, 8, 60}), "fecha imposible"},
        {encodeRp4000Punch(5, {2100, 1, 1, 8, 0}), "fecha imposible"},
        {encodeRp4000Punch(5, {2024, 5, 21, 8, 0}).substr(0, 7), "7 bytes"},
        {encodeRp4000Punch(5, {2024, 5, 21, 8, 0}) + "\x01\x02", "10 bytes"},
    };
    for (const PunchCase& c : punches) {
        std::string error;
        EXPECT_FALSE(decodeRp4000Punch(c.data, &error)) << rp4000Hex(c.data);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace server::terminals::rp4000
