// The bridge's answers decoded: event lists of five and seven lines, a
// count that is not a number, the clock line with milliseconds, the line
// ends a body may use, and the answers refused whole.

#include "server/terminals/wison/wison_answer.h"

#include <gtest/gtest.h>

#include <array>

#include "server/terminals/wison/wison_client.h"

namespace server::terminals::wison {
namespace {

TEST(WisonAnswer, LinesEndWithCrLfLfOrCrAndALastLineNeedsNoEnd) {
    EXPECT_EQ(bridgeLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    // A pair of CR and LF is a single end. The empty line between two ends is kept, since later
    // decoding goes by line position, while the end after "b" adds no line.
    EXPECT_EQ(bridgeLines("a\r\n\r\nb\r\n"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(bridgeLines("").empty());
}

TEST(WisonAnswer, FiveLinesHoldNoRecordAndSevenHoldTwo) {
    // Five lines are the bare frame, three before the records and two after them, so this is a
    // valid empty list.
    EXPECT_TRUE(decodeBridgeEvents("<html>\r\n<body>\r\n<pre>\r\n</pre>\r\n</body>").empty());

    // Seven lines less the five of the frame leave two records. Counted from 0, field 2 is the
    // card and field 6 the time; blanks around the card are dropped, and a field after the time
    // may be there or not.
    const auto punches = decodeBridgeEvents(
        "h0\r\nh1\r\nh2\r\n"
        "1;0;1234;2;0;0;21/05/2024 08:30:05;1\r\n"
        "1;0; 77 ;2;0;0;01/12/2023 23:59:59\r\n"
        "t1\r\nt2");
    ASSERT_EQ(punches.size(), 2u);
    EXPECT_EQ(punches[0].cardNumber, 1234);
    const protocol::CivilDateTime first = punches[0].accessTime;
    EXPECT_EQ(
        (std::array{first.year, first.month, first.day, first.hour, first.minute, first.second}),
        (std::array{2024, 5, 21, 8, 30, 5}));
    EXPECT_EQ(punches[1].cardNumber, 77);
    EXPECT_EQ(punches[1].accessTime.year, 2023);
    EXPECT_EQ(punches[1].accessTime.second, 59);
}

TEST(WisonAnswer, AListIsRefusedWholeWhenOneRecordIsMalformed) {
    // The refusals cover a body shorter than the frame, a card with a letter, an empty and a
    // negative card, a month of one digit and a missing time.
    const char* refused[] = {
        "h0\r\nh1\r\nh2\r\nt1",  // four lines
        "h0\r\nh1\r\nh2\r\n1;0;12a;2;0;0;21/05/2024 08:30:05\r\nt1\r\nt2",
        "h0\r\nh1\r\nh2\r\n1;0;;2;0;0;21/05/2024 08:30:05\r\nt1\r\nt2",
        "h0\r\nh1\r\nh2\r\n1;0;-4;2;0;0;21/05/2024 08:30:05\r\nt1\r\nt2",
        "h0\r\nh1\r\nh2\r\n1;0;12;2;0;0;21/5/2024 08:30:05\r\nt1\r\nt2",
        "h0\r\nh1\r\nh2\r\n1;0;12;2;0;0\r\nt1\r\nt2",  // no time field
        // One good record before a bad one: nothing is taken.
        "h0\r\nh1\r\nh2\r\n1;0;12;2;0;0;21/05/2024 08:30:05\r\n1;0;x;2;0;0;21/05/2024 "
        "08:30:05\r\nt1\r\nt2",
    };
    for (const char* body : refused) {
        EXPECT_THROW(decodeBridgeEvents(body), EBridgeAnswer) << body;
    }
}

// The decoder checks the shape of a date, not the calendar. 31 February passes with its fields
// untouched, so whoever uses the result must check it before storing a punch.
TEST(WisonAnswer, AnImpossibleDateWithItsDigitsInPlaceIsReadForTheDeviceToSkip) {
    const auto punches =
        decodeBridgeEvents("h0\r\nh1\r\nh2\r\n1;0;5;2;0;0;31/02/2024 10:00:00\r\nt1\r\nt2");
    ASSERT_EQ(punches.size(), 1u);
    EXPECT_EQ(punches[0].accessTime.day, 31);
    EXPECT_EQ(punches[0].accessTime.month, 2);
}

TEST(WisonAnswer, EventCountIsZeroWhenNotANumber) {
    struct Case {
        const char* line3;
        int64_t count;
    } cases[] = {{"12", 12}, {" 3 ", 3}, {"0", 0}, {"abc", 0}, {"", 0}, {"7x", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(decodeBridgeEventCount(std::string("a\r\nb\r\nc\r\n") + c.line3 + "\r\nd\r\ne"),
                  c.count)
            << c.line3;
    }
    EXPECT_THROW(decodeBridgeEventCount("a\r\nb\r\nc"), EBridgeAnswer);
}

TEST(WisonAnswer, ClockLineKeepsItsMilliseconds) {
    const auto clock = decodeBridgeClock("a\r\nb\r\nc\r\n21/05/2024 08:30:05.250\r\nd\r\ne");
    EXPECT_EQ((std::array{clock.year, clock.month, clock.day, clock.hour, clock.minute,
                          clock.second, clock.millisecond}),
              (std::array{2024, 5, 21, 8, 30, 5, 250}));
    // Refused are a time without milliseconds, a letter among the digits, an empty line and plain
    // text.
    for (const char* line : {"21/05/2024 08:30:05", "21/05/2024 08:3x:05.250", "", "OK"}) {
        EXPECT_THROW(decodeBridgeClock(std::string("a\r\nb\r\nc\r\n") + line + "\r\nd"),
                     EBridgeAnswer)
            << line;
    }
}

TEST(WisonAnswer, MarkedOnlyWhenLineThreeSaysOk) {
    EXPECT_TRUE(decodeBridgeMarked("a\r\nb\r\nc\r\nOK\r\nd\r\ne"));
    EXPECT_FALSE(decodeBridgeMarked("a\r\nb\r\nc\r\nERROR\r\nd\r\ne"));
    EXPECT_FALSE(decodeBridgeMarked("OK"));
}

TEST(WisonAnswer, BridgeAddressComesFromTheIpColumn) {
    struct Case {
        const char* ip;
        const char* host;  // nullptr: refused
        uint16_t port;
    } cases[] = {
        {"192.168.1.20", "192.168.1.20", kBridgePort},
        {" 10.0.0.7 ", "10.0.0.7", kBridgePort},
        {"127.0.0.1:40123", "127.0.0.1", 40123},
        {"", nullptr, 0},
        {":5006", nullptr, 0},
        {"10.0.0.7:", nullptr, 0},
        {"10.0.0.7:0", nullptr, 0},
        {"10.0.0.7:70000", nullptr, 0},
        {"10.0.0.7:50a", nullptr, 0},
    };
    // Without a port the bridge's default applies, and blanks around the address are dropped. Once
    // a colon is there, a valid port must follow: nothing, 0, 70000 (above the 65535 that 16 bits
    // hold) and "50a" refuse the whole address instead of falling back to the default.
    for (const Case& c : cases) {
        const auto address = bridgeAddress(c.ip);
        if (!c.host) {
            EXPECT_FALSE(address) << c.ip;
            continue;
        }
        ASSERT_TRUE(address) << c.ip;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
}

}  // namespace
}  // namespace server::terminals::wison
