// Configuration change lines: the first "=" splits, a value's line breaks
// cannot end its line, unknown operations and malformed lines are refused.
#include "protocol/config_change_line.h"

#include <gtest/gtest.h>

#include "protocol/shared_routines.h"

namespace protocol {
namespace {

TEST(ConfigChangeLine, ReadsTheLinesItWrites) {
    struct Case {
        ConfigOperation operation;
        std::string key, value;
    } cases[] = {
        {ConfigOperation::Modify, "/A/B", "x=y"},
        {ConfigOperation::Add, "/X", ""},
        {ConfigOperation::Delete, "/CONFIG/CLOCK/ACTION", ""},
        {ConfigOperation::Modify, "ANA/GRID/WIDTH", "I120"},
        {ConfigOperation::Add, "/NOTE", "Sfirst\r\nMOD:/FORGED=1\nlast="},
    };
    for (const Case& c : cases) {
        const std::string line = formatConfigChangeLine(c.operation, c.key, c.value);
        // The /NOTE value holds two line breaks and text shaped like a command; written raw it
        // would split into three lines and bring a forged change with it.
        ASSERT_EQ(splitTextLines(line).size(), 1u) << line;
        auto parsed = parseConfigChangeLine(line);
        ASSERT_TRUE(parsed) << line;
        EXPECT_EQ(parsed->operation, c.operation);
        EXPECT_EQ(parsed->key, c.key);
        std::string expected = c.value;
        // Parsing leaves the encoded breaks in place, so the expected text carries byte 1 for CR
        // and byte 2 for LF, not the original characters.
        for (char& ch : expected) ch = ch == '\r' ? '\x01' : ch == '\n' ? '\x02' : ch;
        EXPECT_EQ(parsed->value, expected);
    }
    EXPECT_EQ(parseConfigChangeLine("DEL:/A")->key, "/A");  // no "=" at all
}

TEST(ConfigChangeLine, RefusesUnknownOperationsAndMalformedLines) {
    // Operation names are case-sensitive, the colon is required, and the key may not be empty,
    // with or without an equals sign.
    for (std::string_view line : {"UPD:/A=1", "mod:/A=1", "MOD/A=1", "MOD:", "MOD:=1", "", "MO"}) {
        EXPECT_FALSE(parseConfigChangeLine(line)) << line;
    }
}

TEST(ConfigChangeLine, OwnerIsTheTextBeforeTheFirstSlashAndTheKeyKeepsIt) {
    auto owned = splitOwnedConfigKey("ANA/GRID/WIDTH");
    ASSERT_TRUE(owned);
    EXPECT_EQ(owned->owner, "ANA");
    EXPECT_EQ(owned->key, "/GRID/WIDTH");
    // A leading slash means an empty owner and a text without a slash has no key part; both give
    // no result.
    EXPECT_FALSE(splitOwnedConfigKey("/GRID"));
    EXPECT_FALSE(splitOwnedConfigKey("ANA"));
}

}  // namespace
}  // namespace protocol
