// The receipt print formats, valid values and edges side by side.
#include "server/retail/print_formats.h"

#include <gtest/gtest.h>

#include <string>

namespace server::retail {
namespace {

// Runs four number formatters over one table of values, so that each row shows the same number as
// receipt number, discount, amount and count, then checks a date and its parts.
TEST(PrintFormats, NumbersAsTheReceiptPicturesWriteThem) {
    struct Case {
        double value;
        std::string number, discount, amount, count;
    };
    // 2.5 becomes 3 as a count, while 10.005 stays whole as an amount and turns into 10.01 as a
    // discount. Past twelve digits the first group widens instead of cutting: 9876543210123 gives
    // 98765-43210123.
    const Case cases[] = {
        {12, "0000-00000012", "% 12.00", "12", "12"},
        {0, "0000-00000000", "% 0.00", "0", "0"},
        {10.005, "0000-00000010", "% 10.01", "10.005", "10"},
        {2.5, "0000-00000003", "% 2.50", "2.5", "3"},
        {123456789012, "1234-56789012", "% 123456789012.00", "123456789012", "123456789012"},
        {9876543210123, "98765-43210123", "% 9876543210123.00", "9876543210123", "9876543210123"},
        {-7, "-0000-00000007", "% -7.00", "-7", "-7"},
        {0.1 + 0.2, "0000-00000000", "% 0.30", "0.3", "0"},
        {121, "0000-00000121", "% 121.00", "121", "121"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printReceiptNumber(c.value), c.number) << c.value;
        EXPECT_EQ(printDiscount(c.value), c.discount) << c.value;
        EXPECT_EQ(printAmount(c.value), c.amount) << c.value;
        EXPECT_EQ(printCount(c.value), c.count) << c.value;
    }
}

TEST(PrintFormats, DatesAndTheirParts) {
    const protocol::DateTime date = protocol::DateTime::fromDate(2024, 3, 7);
    EXPECT_EQ(printDate(date), "07/03/2024");
    EXPECT_EQ(printDay(date), "07");
    EXPECT_EQ(printMonth(date), "03");
    EXPECT_EQ(printYear(date), "24");
    // The year keeps two digits even when both are zero.
    EXPECT_EQ(printYear(protocol::DateTime::fromDate(2000, 1, 1)), "00");
}

}  // namespace
}  // namespace server::retail
