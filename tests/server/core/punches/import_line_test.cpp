/*
 * Reads punch lines of fixed width back into an ImportedPunch. A PunchImportMask is built once
 * from the mask text and can then parse many lines, cutting each field from the place its letters
 * hold in the mask. The tests go through accepted lines, refused lines and a round trip with
 * FormatExportLine, which ties the two mask readers together: a change to the widths or year rules
 * of one can break the other.
 */
#include "server/core/punches/import_line.h"

#include <gtest/gtest.h>

#include <string>

#include "server/core/punches/export_line.h"

namespace server::core {

using protocol::DateTime;
namespace {

// The year is taken as given, so at(50, ...) is the year 50 and not 1950, which the two-digit year
// case relies on.
DateTime at(int y, int mo, int d, int h, int mi, int s) {
    DateTime out;
    EXPECT_TRUE(DateTime::tryFromCivil({y, mo, d, h, mi, s, 0}, out));
    return out;
}

// In a line for this mask the date takes positions 0 to 7, the time 9 to 14, the card 16 to 20,
// the clock 22 to 24, the flag 26 and the identifier 29 to 50, counted from 0.
constexpr const char* kDefaultMask = "YYYYMMDD;HHNNSS;TTTTT;CCC;R;\"UUUUUUUUUUUUUUUUUUUUUU\"";
constexpr const char* kUuid = "*3NsafnSwX!QrjWOg*6oJb";

// Fields the mask lacks get a default: second 0 without S, clock 0 without C, "F" without R and an
// empty identifier without U. The card and the date have no default, as the refused lines below
// show.
TEST(PunchImportMask, ReadsLines) {
    struct Case {
        const char* mask;
        const char* line;
        int32_t card;
        int32_t clock;
        DateTime when;
        const char* real;
        const char* uuid;
    };
    const Case cases[] = {
        {"TTTTTT DD/MM/YY HH:NN R", "001234 31/01/24 08:05 T", 1234, 0, at(2024, 1, 31, 8, 5, 0),
         "T", ""},
        {"TTTTTT DD/MM/YY HH:NN R", "001234 31/01/99 08:05 F", 1234, 0, at(1999, 1, 31, 8, 5, 0),
         "F", ""},
        // A two-digit 50 stays year 50; three digits take 2xxx below 500, 1xxx above.
        {"TTTTTT DD/MM/YY HH:NN R", "001234 31/01/50 08:05 T", 1234, 0, at(50, 1, 31, 8, 5, 0), "T",
         ""},
        {"TT DD/MM/YYY HH:NN", "07 01/02/024 23:59", 7, 0, at(2024, 2, 1, 23, 59, 0), "F", ""},
        {"TT DD/MM/YYY HH:NN", "07 01/02/999 00:00", 7, 0, at(1999, 2, 1, 0, 0, 0), "F", ""},
        {"TT DD/MM/YYY HH:NN", "07 01/02/500 00:00", 7, 0, at(500, 2, 1, 0, 0, 0), "F", ""},
        // Clock and second read 0 when they are not numbers.
        {"CC TT DDMMYYYY HHNNSS", "xx 42 29022024 120000", 42, 0, at(2024, 2, 29, 12, 0, 0), "F",
         ""},
        {"CC TT DDMMYYYY HHNNSS", "03 42 29022024 1200ab", 42, 3, at(2024, 2, 29, 12, 0, 0), "F",
         ""},
        {kDefaultMask, "20240131;080509;01234;003;T;\"*3NsafnSwX!QrjWOg*6oJb\"", 1234, 3,
         at(2024, 1, 31, 8, 5, 9), "T", kUuid},
        // Leading blanks and a sign are numbers.
        {"TTTT DD/MM/YYYY HH:NN", "  -5  1/ 2/2024  7: 8", -5, 0, at(2024, 2, 1, 7, 8, 0), "F", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " | " + c.line);
        const PunchImportMask mask(c.mask);
        ImportedPunch punch;
        // ASSERT ends the test at the first line that is refused, since the fields compared below
        // would then mean nothing.
        ASSERT_TRUE(mask.parse(c.line, punch));
        EXPECT_EQ(punch.cardNumber, c.card);
        EXPECT_EQ(punch.clockNumber, c.clock);
        EXPECT_EQ(punch.accessDateTime, c.when);
        EXPECT_EQ(punch.realAccess, c.real);
        EXPECT_EQ(punch.uuid, c.uuid);
        // hasIdentifier depends on the mask alone; the one row whose mask has U's is also the one
        // with a 22-character identifier, so the length serves as the expected answer.
        EXPECT_EQ(mask.hasIdentifier(), std::string(c.uuid).size() == 22);
    }
}

TEST(PunchImportMask, RefusesLines) {
    struct Case {
        const char* mask;
        const char* line;
    };
    // Compare these with the accepted lines: a minute of " 8" is read but "5 " is not, and a
    // second of "ab" reads as 0 while "-1" is a number out of range and refuses the line. The
    // eleven nines exceed 2147483647, the largest 32-bit card number.
    const Case cases[] = {
        {"TTTTTT DD/MM/YY HH:NN R", "001234 31/01/24 08:05 "},    // one character short
        {"TTTTTT DD/MM/YY HH:NN R", "001234 31/01/24 08:05 TT"},  // one too many
        {"TTTTTT DD/MM/YY HH:NN R", "00123x 31/01/24 08:05 T"},   // card not a number
        {"TTTTTT DD/MM/YY HH:NN R", "001234 30/02/24 08:05 T"},   // no 30 February
        {"TTTTTT DD/MM/YY HH:NN R", "001234 31/13/24 08:05 T"},
        {"TTTTTT DD/MM/YY HH:NN R", "001234 31/01/24 24:00 T"},  // not below 24:00
        {"TTTTTT DD/MM/YY HH:NN R", "001234 31/01/24 08:60 T"},
        {"TTTTTT DD/MM/YY HH:NN R", "001234 31/01/24 08:5  T"},        // blank after the digits
        {"DD/MM/YY HH:NN", "31/01/24 08:05"},                          // no card field
        {"TTTT HH:NN", "0001 08:05"},                                  // no date fields
        {"TTTTTTTTTTT DD/MM/YY HH:NN", "99999999999 31/01/24 08:05"},  // past 32 bits
        {"TTTTTT DDMMYYYY HHNNSS", "000001 31012024 0805-1"},          // negative second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " | " + c.line);
        ImportedPunch punch;
        EXPECT_FALSE(PunchImportMask(c.mask).parse(c.line, punch));
    }
}

// What the export writes, the import reads back, for masks with one run per
// letter.
TEST(PunchImportMask, ReadsWhatTheExportWrote) {
    const char* masks[] = {kDefaultMask, "TTTTTT DD/MM/YYYY HH:NN:SS R CCC",
                           "R;DD-MM-YY;HHNN;TTTTTTTTTT"};
    // The third mask keeps two digits of the year, so these years must survive that: 24, 00 and 49
    // come back as 20xx and 99 as 1999. A time in 1950 would come back as the year 50 and fail.
    const DateTime times[] = {at(2024, 1, 31, 8, 5, 9), at(2000, 2, 29, 0, 0, 0),
                              at(1999, 12, 31, 23, 59, 0), at(2049, 6, 1, 12, 30, 0)};
    for (const char* m : masks) {
        const PunchImportMask mask(m);
        for (const DateTime& when : times) {
            for (bool real : {true, false}) {
                // Card 4321 fits the narrowest card field, five T's, as "04321". A number wider
                // than its field would lose its first digits in the export and not come back.
                const std::string line = FormatExportLine(m, 4321, 7, when, real, kUuid);
                SCOPED_TRACE(line);
                ImportedPunch punch;
                ASSERT_TRUE(mask.parse(line, punch));
                EXPECT_EQ(punch.cardNumber, 4321);
                // Without an S in the mask the seconds are lost, so they are taken off the
                // expected time: 08:05:09 less 9000 milliseconds is 08:05:00.
                const bool hasSeconds = std::string(m).find('S') != std::string::npos;
                const DateTime expected =
                    hasSeconds ? when
                               : DateTime::fromMilliseconds(when.milliseconds() -
                                                            when.civil().second * 1000);
                EXPECT_EQ(punch.accessDateTime, expected);
                EXPECT_EQ(punch.realAccess, real ? "T" : "F");
            }
        }
    }
}

}  // namespace
}  // namespace server::core
