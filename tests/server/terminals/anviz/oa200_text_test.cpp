// OA200 text lines: requests, answer groups and their fields, the
// terminal's time text.

#include "server/terminals/anviz/oa200_text.h"

#include <gtest/gtest.h>

#include <string>

namespace server::terminals::anviz {
namespace {

// Plain functions on strings, tested without a device or a line. A request is put together from
// address, command and arguments, where empty arguments also drop their comma. In the other
// direction cutOa200Group takes one bracketed group off the front of a received line and fills a
// TDeviceAnswer, and is called again until it returns false. Time text and numbers have their own
// readers, which differ on bad input: the time reader falls back to defaults, the number reader
// refuses.
TEST(Oa200Text, RequestLines) {
    struct Case {
        int32_t clock;
        const char* command;
        const char* arguments;
        const char* line;
    } cases[] = {
        {0, "sysclock", "", "(1,sysclock)\r\n"},  // clock number 0 is address 1
        {5, "kqdata", "", "(5,kqdata)\r\n"},
        {2, "setdate", "2024,05,06", "(2,setdate,2024,05,06)\r\n"},
        {1, "ygmod", "1234,ANA,,0,31", "(1,ygmod,1234,ANA,,0,31)\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(oa200Request(c.clock, c.command, c.arguments), c.line);
}

TEST(Oa200Text, TwoGroupsOnALineComeInOrder) {
    std::string line = "(5,kqdata,12)( 5 , 0 , 1001 , 2024-3-4 8:00:00 )\r\n";
    TDeviceAnswer answer;
    ASSERT_TRUE(cutOa200Group(line, answer));
    // The second field goes to command and not into elements, so elements[1] holds the third field
    // of the group.
    EXPECT_EQ(answer.elements[0], "5");
    EXPECT_EQ(answer.command, "kqdata");
    EXPECT_EQ(answer.elements[1], "12");
    EXPECT_EQ(line, "( 5 , 0 , 1001 , 2024-3-4 8:00:00 )");
    ASSERT_TRUE(cutOa200Group(line, answer));
    // A record has a plain 0 where an answer has its command, so the card and the time are found
    // in elements 1 and 2.
    EXPECT_EQ(answer.command, "0");
    EXPECT_EQ(answer.elements[1], "1001");
    EXPECT_EQ(answer.elements[2], "2024-3-4 8:00:00");
    EXPECT_FALSE(cutOa200Group(line, answer));
    EXPECT_EQ(answer.elements[1], "1001");  // a failed cut changes nothing
}

TEST(Oa200Text, ElementsAreTheFirstAndThirdToNinthFields) {
    std::string line = "(9,cmd,a,b,c,d,e,f,g,h)";
    TDeviceAnswer answer;
    answer.elements[8] = "stale";
    ASSERT_TRUE(cutOa200Group(line, answer));
    EXPECT_EQ(answer.elements[0], "9");
    EXPECT_EQ(answer.command, "cmd");
    // i = 1 expects "a", the third field, and i = 7 expects "g", the ninth.
    for (size_t i = 1; i <= 7; ++i) EXPECT_EQ(answer.elements[i], std::string(1, 'a' + i - 1));
    EXPECT_EQ(answer.elements[8], "");  // the tenth field is dropped, nothing stale stays
}

// A group must open with the first character and be closed. Text in front of it, a missing bracket
// or a wrong order makes the cut fail, and the line then keeps even its blanks.
TEST(Oa200Text, LinesWithoutAGroupAreLeftAlone) {
    for (const char* text : {"", "   ", "kqdata,12", "(1,kqdata", "x(1,kqdata)", ")(1,a)"}) {
        std::string line = text;
        TDeviceAnswer answer;
        EXPECT_FALSE(cutOa200Group(line, answer)) << text;
        EXPECT_EQ(line, text);
    }
}

TEST(Oa200Text, FieldSplitting) {
    using Fields = std::vector<std::string>;
    EXPECT_EQ(splitOa200Fields(" a , b ,c "), (Fields{"a", "b", "c"}));
    // After "a" the rest is ",b,c". It has a comma past its first character, so splitting goes on
    // and the empty field is kept.
    EXPECT_EQ(splitOa200Fields("a,,b,c"), (Fields{"a", "", "b", "c"}));
    EXPECT_EQ(splitOa200Fields("single"), (Fields{"single"}));
    // No "," past the first character of the rest: the rest is the last field.
    EXPECT_EQ(splitOa200Fields("a,,b"), (Fields{"a", ",b"}));
}

TEST(Oa200Text, TimeTextAndArguments) {
    struct Case {
        const char* text;
        protocol::CivilDateTime value;
    } cases[] = {
        {"2024-3-4 8:05:09", {2024, 3, 4, 8, 5, 9, 0}},
        {"2024-03-04 08:05:09", {2024, 3, 4, 8, 5, 9, 0}},
        {"2024-13-1 25:00:00", {2024, 13, 1, 25, 0, 0, 0}},  // read as sent, not a date
        {"", {2000, 1, 1, 0, 0, 0, 0}},
        {"x-y-z a:b:c", {2000, 1, 1, 0, 0, 0, 0}},
        {"2024-2", {2024, 2, 1, 0, 0, 0, 0}},
    };
    // Parts that are missing or unreadable take their value from 2000-01-01 00:00:00, so "2024-2"
    // gives day 1 at midnight. Ranges are not checked: month 13 comes through, and the caller has
    // to test whether the date exists.
    for (const Case& c : cases) {
        const protocol::CivilDateTime got = parseOa200DateTime(c.text);
        EXPECT_EQ(std::tie(got.year, got.month, got.day, got.hour, got.minute, got.second),
                  std::tie(c.value.year, c.value.month, c.value.day, c.value.hour, c.value.minute,
                           c.value.second))
            << c.text;
    }
    // Unlike the text the terminal may send, outgoing parts are padded to two digits.
    EXPECT_EQ(oa200DateArguments({2024, 5, 6, 7, 8, 9, 0}), "2024,05,06");
    EXPECT_EQ(oa200TimeArguments({2024, 5, 6, 7, 8, 9, 0}), "07,08,09");
}

TEST(Oa200Text, Numbers) {
    EXPECT_EQ(oa200Number("12"), 12);
    EXPECT_EQ(oa200Number("-3"), -3);
    // The whole text must be a number: "12a" is not read as 12, and a leading blank is refused
    // too.
    for (const char* bad : {"", "12a", " 12", "ok", "1.5"}) EXPECT_FALSE(oa200Number(bad)) << bad;
}

}  // namespace
}  // namespace server::terminals::anviz
