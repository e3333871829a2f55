// Amounts written through a currency's picture: digits, grouping, quoted
// text, the three sections, and pictures that look like printf formats
// (copied as text, never interpreted).
#include "server/retail/number_picture.h"

#include <gtest/gtest.h>

namespace server::retail {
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

}  // namespace
}  // namespace server::retail
