/*
 * Formats one punch as a line of text under a mask and compares the bytes. The occurrences of a
 * number or date letter are counted over the whole mask and give one field, written at the first
 * of them, while R and U write one character for each occurrence. The tests cover field widths,
 * copied characters, short identifiers and numbers longer than their field.
 */
#include "server/core/punches/export_line.h"

#include <gtest/gtest.h>

#include <string>

namespace server::core {

using protocol::DateTime;
namespace {

// EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void; an
// impossible date is reported and the test goes on.
DateTime at(int y, int mo, int d, int h, int mi, int s) {
    DateTime out;
    EXPECT_TRUE(DateTime::tryFromCivil({y, mo, d, h, mi, s, 0}, out));
    return out;
}

// The first two characters differ, so "U-U" giving "*-3" shows that each U takes the next one.
constexpr const char* kUuid = "*3NsafnSwX!QrjWOg*6oJb";

TEST(FormatExportLine, Masks) {
    const DateTime jan31 = at(2024, 1, 31, 8, 5, 9);  // a Wednesday
    struct Case {
        const char* mask;
        int64_t card;
        int64_t clock;
        DateTime when;
        bool real;
        std::string expected;
    };
    // Numbers are padded with zeros or cut from the left: card 42 under TTTT gives "0042", 12345
    // under TTT gives "345". In "TT-TT" the four T's make one field, so 7 gives "0007" and then
    // the dash. Names of days and months are Spanish, with the accented letter as the single byte
    // \xE9.
    const Case cases[] = {
        {"TTTTTT DD/MM/YY HH:NN R", 1234, 0, jan31, true, "001234 31/01/24 08:05 T"},
        {"TTT", 12345, 0, jan31, true, "345"},
        {"TT-TT", 7, 0, jan31, true, "0007-"},  // the second pair only widens
        {"T", 0, 0, jan31, true, "0"},
        {"CC;TTTT", 42, 3, jan31, false, "03;0042"},
        {"C", 0, 123, jan31, false, "3"},
        {"D/M/YYYY H:N:S", 0, 0, at(2024, 2, 5, 7, 8, 9), false, "5/2/2024 7:8:9"},
        {"YYY", 0, 0, jan31, false, "2024"},
        {"Y", 0, 0, jan31, false, "24"},
        {"DDD", 0, 0, jan31, false, "mi\xE9"},
        {"DDDD", 0, 0, jan31, false, "mi\xE9rcoles"},
        {"MMM", 0, 0, jan31, false, "ene"},
        {"MMMM", 0, 0, jan31, false, "enero"},
        {"DDDDD", 0, 0, jan31, false, "31/01/2024"},
        // M is always the month, also right after the hour.
        {"HH MM", 0, 0, jan31, false, "08 01"},
        {"HHSS", 0, 0, jan31, false, "0809"},
        {"H", 0, 0, at(2024, 1, 31, 0, 0, 0), false, "0"},
        {"HH:NN:SS", 0, 0, at(2024, 1, 31, 23, 59, 59), false, "23:59:59"},
        {"R R", 0, 0, jan31, false, "F F"},
        {"RR", 0, 0, jan31, true, "TT"},
        {"UUUUUUUUUUUUUUUUUUUUUU", 0, 0, jan31, false, kUuid},
        {"U-U", 0, 0, jan31, false, "*-3"},
        // Beyond the identifier's 22 characters a U writes nothing.
        {"UUUUUUUUUUUUUUUUUUUUUUUU|", 0, 0, jan31, false, std::string(kUuid) + "|"},
        // Lower-case letters, digits and punctuation are copied.
        {"tcdmyhnsru 09,;\xD1", 5, 6, jan31, true, "tcdmyhnsru 09,;\xD1"},
        {"", 5, 6, jan31, true, ""},
        // Fields are written where the letter first occurs.
        {"T D T D", 12, 0, jan31, false, "12 31  "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatExportLine(c.mask, c.card, c.clock, c.when, c.real, kUuid), c.expected)
            << "mask " << c.mask;
    }
}

// The default DateTime does not matter here, as the masks have no date letters. Literal characters
// are still written around an empty identifier.
TEST(FormatExportLine, ShortIdentifierWritesWhatItHas) {
    EXPECT_EQ(FormatExportLine("UUUU", 0, 0, DateTime(), false, "ab"), "ab");
    EXPECT_EQ(FormatExportLine("[U]", 0, 0, DateTime(), false, ""), "[]");
}

// The largest 64-bit value has 19 digits, of which ten T's keep the last ten; 22 C's pad 42 with
// twenty zeros.
TEST(FormatExportLine, LargeNumbersKeepLastDigits) {
    EXPECT_EQ(FormatExportLine("TTTTTTTTTT", 9223372036854775807, 0, DateTime(), false, ""),
              "6854775807");
    EXPECT_EQ(FormatExportLine("CCCCCCCCCCCCCCCCCCCCCC", 0, 42, DateTime(), false, ""),
              std::string(20, '0') + "42");
}

}  // namespace
}  // namespace server::core
