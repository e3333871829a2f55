// The report's rows of one day: pairs in up to four slots per row.
#include "server/staff/attendance/day_rows.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/server/staff/attendance/attendance_test_support.h"

namespace server::staff::attendance {
namespace {

// Punches with the directions of the text: E entry, X exit, U undetermined,
// I inside.
std::vector<PlacedPunch> punchesOf(const std::string& directions) {
    std::vector<PlacedPunch> out;
    for (char c : directions) {
        PlacedPunch p;
        p.direction = c == 'E'   ? PunchDirection::Entry
                      : c == 'X' ? PunchDirection::Exit
                      : c == 'I' ? PunchDirection::Inside
                                 : PunchDirection::Undetermined;
        out.push_back(p);
    }
    return out;
}

// The rows as text: per row, each pair as "EX", "E-", "-X" or "--", rows
// joined by "|", a full row marked with "+".
std::string shape(const std::vector<PlacedPunch>& punches) {
    std::string text;
    for (const DayRowLayout& row : layoutDayRows(punches)) {
        if (!text.empty()) text += '|';
        for (int i = 0; i < kPairsPerRow; ++i) {
            text += row.entries[i] ? 'E' : '-';
            text += row.exits[i] ? 'X' : '-';
            text += ' ';
        }
        if (row.full) text += '+';
    }
    return text;
}

TEST(DayRows, PairsFillFourSlotsAndContinueOnANewRow) {
    const struct {
        const char* directions;
        const char* rows;
    } cases[] = {
        {"", "-- -- -- -- "},
        {"EX", "EX -- -- -- "},
        {"XE", "-X E- -- -- "},        // an exit first: entry 1 empty
        {"EEX", "E- EX -- -- "},       // an entry opens the next pair
        {"EXX", "EX -X -- -- "},       // an exit with no open pair
        {"UUUU", "EX EX -- -- "},      // undetermined punches alternate
        {"EIIX", "EX EX -- -- "},      // inside: close, then open
        {"EXEXEXEX", "EX EX EX EX "},  // four pairs fit
        {"EXEXEXEXEX", "EX EX EX EX +|EX -- -- -- "},
        {"EXEXEXEXE", "EX EX EX EX +|E- -- -- -- "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shape(punchesOf(c.directions)), c.rows) << c.directions;
    }
}

TEST(DayRows, SlotsReferToThePunchesInOrder) {
    const std::vector<PlacedPunch> punches = punchesOf("EXEX");
    const std::vector<DayRowLayout> rows = layoutDayRows(punches);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].entries[0], &punches[0]);
    EXPECT_EQ(rows[0].exits[0], &punches[1]);
    EXPECT_EQ(rows[0].entries[1], &punches[2]);
    EXPECT_EQ(rows[0].exits[1], &punches[3]);
}

TEST(PunchKind, LettersFollowHowThePunchCameToBe) {
    Punch p;
    p.real = true;
    EXPECT_STREQ(punchTypeLetter(punchKindOf(p)), "R");
    p.real = false;
    p.clockNumber = 3;
    EXPECT_STREQ(punchTypeLetter(punchKindOf(p)), "M");
    p.clockNumber = 0;
    EXPECT_STREQ(punchTypeLetter(punchKindOf(p)), "A");
    p.clockNumber.reset();
    EXPECT_STREQ(punchTypeLetter(punchKindOf(p)), "A");
}

}  // namespace
}  // namespace server::staff::attendance
