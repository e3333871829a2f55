// Whole numbers for 32-bit columns: the range's ends pass, one past them and
// anything that is not a whole number is refused, from text, from a wider
// number and from each kind of message parameter.
#include "protocol/checked_number.h"

#include <gtest/gtest.h>

#include "protocol/client_server_message.h"

namespace protocol {
namespace {

TEST(CheckedNumber, TextAndWideNumbers) {
    EXPECT_EQ(int32FromText("2147483647"), 2147483647);
    EXPECT_EQ(int32FromText(" -2147483648 "), -2147483647 - 1);
    EXPECT_EQ(int32FromText("0"), 0);
    for (const char* bad : {"2147483648", "-2147483649", "3000000000", "4294967299", "", " ", "12a",
                            "1.5", "99999999999999999999"}) {
        EXPECT_FALSE(int32FromText(bad)) << bad;
    }
    EXPECT_EQ(int32FromWide(-5), -5);
    EXPECT_FALSE(int32FromWide(int64_t{3000000000}));
    EXPECT_FALSE(int32FromWide(int64_t{-2147483649}));
}

TEST(CheckedNumber, MessageParameters) {
    struct Case {
        const char* typed;  // empty: absent
        std::optional<int32_t> value;
    } cases[] = {
        {"", 0},
        {"S", 0},
        {"S   ", 0},
        {"I42", 42},
        {"S-17", -17},
        {"F12", 12},
        {"BT", 1},
        {"I3000000000", std::nullopt},
        {"S3000000000", std::nullopt},
        {"F3000000000", std::nullopt},
        {"F12.5", std::nullopt},
        {"Sdoce", std::nullopt},
        {"D45000", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TClientServerMessage message;
        if (*c.typed) message.SetTypedValue("N", c.typed);
        EXPECT_EQ(int32Param(message, "N"), c.value);
    }
}

}  // namespace
}  // namespace protocol
