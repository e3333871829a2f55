// Amounts written through a currency's picture: digits, grouping, quoted
// text, the three sections, and pictures that look like printf formats
// (copied as text, never interpreted), with either pair of separators.
#include "protocol/number_picture.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

TEST(NumberPicture, WritesAmountsAsThePictureSays) {
    struct Case {
        const char* picture;
        double value;
        const char* expected;
    } cases[] = {
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", 108, "108.00"},
        {"0.00", 0.5, "0.50"},
        {"#.##", 0.5, ".5"},
        {"0.##", 2.125, "2.13"},  // half away from zero
        {"0000", 12, "0012"},
        {"0.00", -2.5, "-2.50"},
        {"'$ '#,##0.00", 30, "$ 30.00"},
        {"\"U$S\" 0", 7.4, "U$S 7"},
        {"#,##0.00;(#,##0.00);'cero'", -1234.5, "(1,234.50)"},
        {"#,##0.00;(#,##0.00);'cero'", 0.001, "cero"},
        {"0.00;;'nada'", -3, "-3.00"},  // empty negative section: the first one
        {"00-00", 1234, "12-34"},
        {"", 1.5, "1.5"},
        {"%s%n%d", 12.5, "%s%n%d"},
        {"%d 0 %x", 3, "%d 3 %x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatWithPicture(c.value, c.picture), c.expected) << c.picture << " " << c.value;
}

TEST(NumberPicture, WritesTheCallersSeparators) {
    const NumberSeparators spanish{',', '.'};
    EXPECT_EQ(formatWithPicture(1234567.891, "$ ,0.00", spanish), "$ 1.234.567,89");
    EXPECT_EQ(formatWithPicture(12.5, "0.00 %;-0.00 %", spanish), "12,50 %");
    EXPECT_EQ(formatWithPicture(123400000012.0, "0000-00000000", spanish), "1234-00000012");
    EXPECT_EQ(formatWithPicture(2.5, "0.##", spanish), "2,5");
}

}  // namespace
}  // namespace protocol
