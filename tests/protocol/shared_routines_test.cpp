/*
 * Checks the protocol's text, number and date helpers, mostly by tables of inputs with the results
 * they must give. Most loops use EXPECT checks that print the input, so one failing row does not
 * hide the rows after it. The valid-date test asserts the conversion first, because the value it
 * compares next means something only when that succeeded. The two date tests run the checked and
 * the unchecked reader on the same codes: one reports failure, the other answers with today. No
 * test leaves state for another, so their order is free.
 */
#include "protocol/shared_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace protocol {
namespace {

TEST(GetTaggedValue, Entries) {
    struct Case {
        const char* text;
        const char* name;
        const char* expected;
    };
    // A missing name and an empty value both give "", so a caller cannot tell them apart. As the
    // last row shows, a name also matches at the end of a longer one, so order matters: "Idx"
    // gives 3 here because it stands before "GrpIdx".
    const Case cases[] = {
        {"UUID:abc;ORDER:2;FLD:NAME;VAL:x y;", "VAL", "x y"},
        {"UUID:abc;ORDER:2;FLD:NAME;VAL:x y;", "ORDER", "2"},
        {"UUID:abc;ORDER:2;FLD:NAME;VAL:x y;", "UUID", "abc"},
        {"UUID:abc;ORDER:2;FLD:NAME;VAL:x y;", "COLOR", ""},
        {"A:1;B:22", "B", "22"},  // the last entry needs no semicolon
        {"Idx:3;GrpIdx:-1;W:120;", "Idx", "3"},
        {"Idx:3;GrpIdx:-1;W:120;", "GrpIdx", "-1"},
        {"Idx:3;GrpIdx:-1;W:120;", "W", "120"},
        {"A:;B:1;", "A", ""},
        {"A:a:b;", "A", "a:b"},
        {"", "A", ""},
        {"A1;", "A", ""},         // no colon after the name
        {"XA:1;A:2;", "A", "1"},  // the first occurrence counts, wherever it is
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetTaggedValue(c.text, c.name), c.expected) << c.text << " / " << c.name;
    }
}

TEST(RoundToDecimals, HalvesToEven) {
    struct Case {
        double value;
        int n;
        double expected;
    };
    // Ties go to the even neighbour: 0.125 with 2 decimals becomes 12.5, then 12, so 0.12, while
    // 0.375 becomes 37.5, then 38. A negative n rounds left of the point: 125 with -1 is 12.5
    // tens, so 120. Scaling 1e300 by 10 decimals would exceed a double, and the value must come
    // back as it was.
    const Case cases[] = {
        {2.5, 0, 2},      {3.5, 0, 4},        {-2.5, 0, -2},
        {-3.5, 0, -4},    {2.4, 0, 2},        {2.6, 0, 3},
        {0.125, 2, 0.12}, {0.375, 2, 0.38},   {1234.5678, 2, 1234.57},
        {1.005, 2, 1.0},  // 1.005 * 100 is 100.49999999999999
        {125, -1, 120},   {135, -1, 140},     {1234, -2, 1200},
        {0, 3, 0},        {1e300, 10, 1e300}, {-0.5, 0, -0.0},
    };
    for (const Case& c : cases) {
        // This comparison allows 4 units in the last place and takes 0.0 and -0.0 as equal, so the
        // sign of the -0.5 row's result is not checked.
        EXPECT_DOUBLE_EQ(RoundToDecimals(c.value, c.n), c.expected) << c.value << " / " << c.n;
    }
    // NaN is unequal even to itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(RoundToDecimals(std::nan(""), 2)));
    EXPECT_TRUE(std::isinf(RoundToDecimals(std::numeric_limits<double>::infinity(), 2)));
}

TEST(CountDigits, Values) {
    struct Case {
        int64_t value;
        int digits;
    };
    // The sign is not counted and zero has one digit. The minimum has 19 digits, but its magnitude
    // does not fit an int64_t, so negating it first would overflow.
    const Case cases[] = {
        {0, 1},
        {9, 1},
        {-9, 1},
        {10, 2},
        {-10, 2},
        {99, 2},
        {100, 3},
        {999999999, 9},
        {1000000000, 10},
        {std::numeric_limits<int64_t>::max(), 19},
        {std::numeric_limits<int64_t>::min(), 19},
    };
    for (const Case& c : cases) EXPECT_EQ(CountDigits(c.value), c.digits) << c.value;
}

TEST(ParseAmount, TolerantReading) {
    struct Case {
        // An owning string, because the last row builds its text at run time.
        std::string text;
        double expected;
    };
    // With both separators present the later one is the decimal point, and a separator that
    // repeats only groups digits. A minus counts only in front of the digits. Unreadable text
    // gives 0, the same as a real zero.
    const Case cases[] = {
        {"1.234,56", 1234.56},
        {"12.5", 12.5},
        {"1,5", 1.5},
        {"-12,5", -12.5},
        {"1,234.56", 1234.56},
        {"1.234", 1.234},  // one separator alone is the decimal point
        {"1.234.567", 1234567},
        {"1,234,567", 1234567},
        {"1.234.567,89", 1234567.89},
        {"1,234,567.89", 1234567.89},
        {"EUR -12,50", -12.5},
        {"1 000", 1000},
        {" 42 ", 42},
        {".5", 0.5},
        {"5.", 5},
        {"007", 7},
        {"1e5", 15},  // letters are dropped before reading
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {".", 0},
        {",.", 0},
        {"12-3", 0},
        {"--1", 0},
        {"1-", 0},
        {std::string(400, '9'), 0},  // out of range
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseAmount(c.text), c.expected) << c.text;
}

TEST(FilterCodeToDate, ValidCodes) {
    struct Case {
        const char* code;
        int year, month, day;
    };
    // The letter is followed by two digits of day, two of month and four of year. The rows include
    // a leap day and both ends of the accepted years, 1 and 9999.
    const Case cases[] = {
        {"D31012024", 2024, 1, 31},
        {"D29022024", 2024, 2, 29},
        {"D01010001", 1, 1, 1},
        {"D31129999", 9999, 12, 31},
    };
    for (const Case& c : cases) {
        DateTime value;
        ASSERT_TRUE(tryFilterCodeToDate(c.code, value)) << c.code;
        EXPECT_EQ(value, DateTime::fromDate(c.year, c.month, c.day)) << c.code;
        EXPECT_EQ(FilterCodeToDate(c.code), value) << c.code;
    }
}

TEST(FilterCodeToDate, InvalidCodesGiveToday) {
    const char* bad[] = {
        "D31022024",                        // 31 February
        "D29022023",                        // not a leap year
        "D00012024",                        // day 0
        "D01132024",                        // month 13
        "D01010000",                        // year 0
        "X",          "", "D", "D3101202",  // too short
        "D310120240",                       // too long
        "d31012024",                        // lower-case letter
        "X31012024",                        // another letter
        "D31a12024",                        // not a digit
        "D-1012024",
    };
    // A date that no code in the list spells, so an output written to despite the failure would
    // show.
    const DateTime sentinel = DateTime::fromDate(2000, 6, 15);
    for (const char* code : bad) {
        DateTime value = sentinel;
        EXPECT_FALSE(tryFilterCodeToDate(code, value)) << code;
        EXPECT_EQ(value, sentinel) << code;
        // Today is read on both sides of the call, since midnight may pass in between.
        const DateTime before = DateTime::today();
        const DateTime got = FilterCodeToDate(code);
        const DateTime after = DateTime::today();
        EXPECT_TRUE(got == before || got == after) << code;
    }
}

TEST(SplitTextLines, EndingsAsAStringListReadsThem) {
    using Lines = std::vector<std::string_view>;
    // An ending closes a line and does not open another, so "a\r\nb\r\n" has two lines, not three.
    // CR followed by LF is one ending, and either alone is one too.
    const struct {
        std::string_view text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\rc\r\n", {"a", "b", "c"}},
        {"\r\n", {""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\r", {"a", ""}},  // LF then a lone CR: two endings
        {"a\r\n\r\n", {"a", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitTextLines(c.text), c.lines) << c.text;
}

TEST(IsRunningUnderWine, NeverOnLinux) {
    EXPECT_FALSE(IsRunningUnderWine());
}

}  // namespace
}  // namespace protocol
