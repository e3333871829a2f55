/*
 * Checks how values become SQL text: strings, numbers, dates and the condition built from a list
 * of values. The expected texts are compared character by character, so quoting, spacing and the
 * choice of NULL are all fixed here. The condition test relies on the same quoting as the string
 * test.
 */
#include "protocol/sql_literals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace protocol {
namespace {

TEST(SqlStr, QuotesAndCuts) {
    struct Case {
        std::string text;
        int maxLength;
        std::string expected;
    };
    // A maxLength of 0 or less means no cut, and empty text becomes an unquoted NULL. The "Espa"
    // literals are split because a hex escape would otherwise take the following "a" as another
    // digit.
    const Case cases[] = {
        {"O'Brien", 0, "'O''Brien'"},
        {"", 0, "NULL"},
        {"", 5, "NULL"},
        {"abcdef", 3, "'abc'"},
        {"abcdef", 0, "'abcdef'"},
        {"abcdef", -1, "'abcdef'"},
        {"abcdef", 6, "'abcdef'"},
        {"abcdef", 100, "'abcdef'"},
        {"''", 0, "''''''"},
        {"ab'cd", 3, "'ab'''"},  // cut first, then quoted
        {"Espa\xF1"
         "a",
         0,
         "'Espa\xF1"
         "a'"},
        {"a;--", 0, "'a;--'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SqlStr(c.text, c.maxLength), c.expected) << c.text << " / " << c.maxLength;
    }
}

TEST(SqlFloat, PlainNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* expected;
    };
    // Values are rounded to 12 decimals and lose trailing zeros: 6e-13 rounds up to
    // 0.000000000001, while -1e-13 becomes 0 without a sign. Infinities and NaN have no numeric
    // literal here and give NULL.
    const Case cases[] = {
        {2.5, "2.5"},
        {2.50, "2.5"},
        {3, "3"},
        {-0.25, "-0.25"},
        {-0.125, "-0.125"},
        {0, "0"},
        {-0.0, "0"},
        {1e-13, "0"},
        {-1e-13, "0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333"},
        {0.000000000001, "0.000000000001"},
        {1234567.891, "1234567.891"},
        {0.1 + 0.2, "0.3"},
        {123456789.123456789, "123456789.12345679"},
        {0.0000000000006, "0.000000000001"},
        {1e15, "1000000000000000"},
        {-40, "-40"},
        {inf, "NULL"},
        {-inf, "NULL"},
        {std::nan(""), "NULL"},
    };
    for (const Case& c : cases) EXPECT_EQ(SqlFloat(c.value), c.expected) << c.value;
    // One digit and 300 more: large values are written out in full, never with an exponent.
    EXPECT_EQ(SqlFloat(1e300).size(), 301u);
}

TEST(SqlDateTime, MonthDayYear) {
    struct Case {
        CivilDateTime when;
        const char* expected;
    };
    // The time is left out only when all of it is zero, so 500 milliseconds still bring out
    // 00:00:00. Milliseconds are cut, not rounded: 23:59:59.999 stays on the same day.
    const Case cases[] = {
        {{2024, 1, 31, 0, 0, 0, 0}, "'01/31/2024'"},
        {{2024, 1, 31, 10, 30, 0, 0}, "'01/31/2024 10:30:00'"},
        {{2024, 1, 31, 0, 0, 0, 500}, "'01/31/2024 00:00:00'"},
        {{2024, 2, 1, 9, 5, 7, 0}, "'02/01/2024 09:05:07'"},
        {{1999, 12, 31, 23, 59, 59, 999}, "'12/31/1999 23:59:59'"},
        {{1899, 12, 30, 0, 0, 0, 0}, "'12/30/1899'"},
        {{1850, 6, 15, 12, 0, 0, 0}, "'06/15/1850 12:00:00'"},
    };
    for (const Case& c : cases) {
        DateTime value;
        ASSERT_TRUE(DateTime::tryFromCivil(c.when, value));
        EXPECT_EQ(SqlDateTime(value), c.expected);
    }
}

TEST(BuildOrCondition, Lists) {
    // No values give no text at all, not even the leading keyword.
    EXPECT_EQ(BuildOrCondition({}, "UUID", "WHERE", "OR"), "");
    EXPECT_EQ(BuildOrCondition({"a", "b"}, "UUID", "WHERE", "OR"),
              " WHERE((UUID = 'a') OR (UUID = 'b'))");
    EXPECT_EQ(BuildOrCondition({"x"}, "A.CODE", "AND", "OR"), " AND((A.CODE = 'x'))");
    EXPECT_EQ(BuildOrCondition({"O'B", ""}, "F", "WHERE", "AND"),
              " WHERE((F = 'O''B') AND (F = NULL))");
}

}  // namespace
}  // namespace protocol
