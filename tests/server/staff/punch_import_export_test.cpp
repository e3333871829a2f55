// Punch masks, export and import end to end: the mask table, a date range
// exported and imported back (with and without the punch identifier in the
// mask), refused files, the journaled import.
#include "server/staff/punch_import_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/shared_routines.h"
#include "tests/server/staff/punch_test_support.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace testing;
using server::core::testing::countRows;
using server::core::testing::queryRows;

// Exports and imports that use this mask never call addMask, so every new test company has to hold
// it already. RoundTripWithIdentifiers relies on it in both of its companies.
constexpr const char* kDefaultMaskUuid = "DEFAULT";  // seeded: date;time;card;clock;R;"uuid"

// Runs the punch through ExecuteSync without asking for a reply. ASSERT_TRUE needs a void function
// and only leaves this helper, so after a failure the calling test still runs on.
void storeTerminalPunch(StaffWorld& world, server::core::TCompanyStructure& company, int card,
                        protocol::DateTime when, int clock = 1) {
    auto punch = terminalPunch(card, when, clock);
    ASSERT_TRUE(world.engine().ExecuteSync(punch, nullptr, company));
}

// Hands back the identifier the server gave the new mask, which the export and import helpers
// take. A refused add is reported by EXPECT and does not stop the test, because ASSERT cannot be
// used in a function that returns a value.
std::string addMask(StaffWorld& world, TestSession& s, const std::string& mask) {
    auto reply = runRequest(world, s,
                            command("EMPLOYEE_ACCESSES_MASK_TYPES_ADD",
                                    {{"DESCRIPTION", "Mascara " + mask}, {"MASK", mask}}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    return reply.GetAsString("UUID");
}

// The exported text of a range.
std::string exportRange(StaffWorld& world, TestSession& s, const std::string& mask,
                        protocol::DateTime first, protocol::DateTime last) {
    // The file name is only sent along: the text under test is read from the reply's first stream,
    // never from that path.
    auto request = command("EMPLOYEE_ACCESSES_EXPORT",
                           {{"EXPORT_MASK_UUID", mask}, {"EXPORT_FILENAME", "/etc/passwd"}});
    request.SetAsDate("EXPORT_START_DATE", first);
    request.SetAsDate("EXPORT_END_DATE", last);
    auto reply = runRequest(world, s, std::move(request));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // A reply without a stream counts as empty text, so a range with no punches compares equal to
    // "" whether or not the server attaches a stream.
    return reply.StreamCount() > 0 ? std::string(reply.Stream(0).view()) : std::string();
}

// Sends the text as the request's first stream and returns the reply unchecked, since some callers
// expect code 4. The mask travels under the same parameter name as for an export.
protocol::TClientServerMessage importText(StaffWorld& world, TestSession& s,
                                          const std::string& mask, const std::string& text) {
    auto request = command("EMPLOYEE_ACCESSES_IMPORT", {{"EXPORT_MASK_UUID", mask}});
    request.Stream(0).write(text);
    return runRequest(world, s, std::move(request));
}

// Sorted by instant and card so that two databases can be compared row by row. The first 19
// characters of the timestamp end at the seconds, and the session that changed a row is not
// selected.
std::vector<std::string> allPunches(const std::string& database) {
    return queryRows(database,
                     "SELECT UUID, CARD_NUMBER, CLOCK_NUMBER, SUBSTRING(CAST(ACCESS_DATETIME AS "
                     "VARCHAR(24)) FROM 1 FOR 19), REAL_ACCESS, STATUS FROM EMPLOYEE_ACCESSES "
                     "ORDER BY ACCESS_DATETIME, CARD_NUMBER");
}

// Takes one mask through add, search, update and delete, then asks for it again. Each step depends
// on the row the previous one left.
TEST(PunchMasks, TableCommands) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    std::vector<protocol::TClientServerMessage> pushes;
    auto reply = runRequest(world, s,
                            command("EMPLOYEE_ACCESSES_MASK_TYPES_ADD",
                                    {{"DESCRIPTION", "Sueldos"}, {"MASK", "TTTT DDMMYY HHNN"}}),
                            &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string uuid = reply.GetAsString("UUID");
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].Dataset(0).rowCount(), 1u);

    // Lower-case text that is only the start of the description must still find "Sueldos".
    reply = runRequest(world, s,
                       command("EMPLOYEE_ACCESSES_MASK_TYPES_SEARCH", {{"FIND_TEXT", "sueld"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("FIND_UUID"), uuid);
    // A mask with a card and no date or time is accepted here. The table does not demand a
    // complete mask; the noCard case below shows an incomplete one being refused at import.
    reply = runRequest(world, s,
                       command("EMPLOYEE_ACCESSES_MASK_TYPES_UPDATE",
                               {{"UUID", uuid}, {"DESCRIPTION", "Sueldos"}, {"MASK", "TTTT"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    reply = runRequest(world, s, command("EMPLOYEE_ACCESSES_MASK_TYPES_DELETE", {{"UUID", uuid}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Asking for a deleted mask succeeds with an empty dataset, while updating an unknown one,
    // just below, answers code 4.
    reply = runRequest(
        world, s, command("EMPLOYEE_ACCESSES_MASK_TYPES_INFO", {{"SQL_UUID", " " + uuid + " "}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 0u);
    reply = runRequest(world, s,
                       command("EMPLOYEE_ACCESSES_MASK_TYPES_UPDATE", {{"UUID", "NO-SUCH-MASK"}}));
    EXPECT_EQ(reply.Code, 4);
}

// Places punches on both sides of each midnight around 31 January, so an end date taken as
// 00:00:00, or a range one second too wide, changes the text.
TEST(PunchExport, RangeCoversWholeDaysAndOnlyLivePunches) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    storeTerminalPunch(world, a, 10, at(2024, 1, 30, 23, 59, 59));
    storeTerminalPunch(world, a, 10, at(2024, 1, 31, 0, 0, 0));
    storeTerminalPunch(world, a, 10, at(2024, 1, 31, 23, 59, 59), 7);
    storeTerminalPunch(world, a, 10, at(2024, 2, 1, 0, 0, 0));
    // Each run of letters sets a field's width: card 10 under TTTTT becomes 00010 and clock 7
    // under CC becomes 07.
    const std::string mask = addMask(world, s, "TTTTT DD/MM/YYYY HH:NN:SS CC R");

    // First and last are the same midnight, yet the punch at 23:59:59 is included and the one at
    // 00:00:00 on 1 February is not.
    const std::string text = exportRange(world, s, mask, at(2024, 1, 31), at(2024, 1, 31));
    EXPECT_EQ(text,
              "00010 31/01/2024 00:00:00 01 T\r\n"
              "00010 31/01/2024 23:59:59 07 T\r\n");
    EXPECT_EQ(exportRange(world, s, mask, at(2023, 1, 1), at(2023, 12, 31)), "");

    // Built by hand because exportRange expects code 1.
    auto request = command("EMPLOYEE_ACCESSES_EXPORT", {{"EXPORT_MASK_UUID", "NO-SUCH-MASK"}});
    auto reply = runRequest(world, s, std::move(request));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_NE(reply.GetAsString("ERROR_MSG").find("No se encuentra la Mascara"), std::string::npos);
}

// Exported with the identifier, the lines import into another company as
// the same punches, and a second import adds nothing; the journal carries
// the parsed rows.
TEST(PunchImport, RoundTripWithIdentifiers) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    auto& b = world.addCompany(kCompanyB);
    TestSession inA = world.connect(&a);
    TestSession inB = world.connect(&b);
    storeTerminalPunch(world, a, 1234, at(2024, 1, 31, 8, 5, 9), 3);
    storeTerminalPunch(world, a, 1234, at(2024, 1, 31, 17, 0, 0), 3);
    // This punch is typed at a client, so the text mixes F and T lines. Its instant is the date
    // plus the time: 12 * 3,600,000 ms is noon, which sorts between the two terminal punches.
    auto typed = command("EMPLOYEE_ACCESSES_ADD", {{"REAL_ACCESS", "F"}});
    typed.SetAsInteger("CARD_NUMBER", 99);
    typed.SetAsDate("ACCESS_DATETIME_DATE", at(2024, 1, 31));
    typed.SetAsDateTime("ACCESS_DATETIME_TIME",
                        protocol::DateTime::fromMilliseconds(12 * 3'600'000));
    ASSERT_EQ(runRequest(world, inA, std::move(typed)).Code, 1);

    const std::string text =
        exportRange(world, inA, kDefaultMaskUuid, at(2024, 1, 31), at(2024, 1, 31));
    ASSERT_EQ(protocol::splitTextLines(text).size(), 3u) << text;

    // Back into the company it came from, each line is already stored. Ignored lines are counted
    // and the import still answers code 1.
    auto reply = importText(world, inA, kDefaultMaskUuid, text);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsInteger("TOTAL_ITEMS"), 0);
    EXPECT_EQ(reply.GetAsInteger("TOTAL_IGNORED"), 3);

    // Counted just before the import so that the check below sees only what this import adds: one
    // entry for the whole file, not one per punch.
    const int journaled = countRows(b.LogDatabase(), "MESSAGE_LOG");
    reply = importText(world, inB, kDefaultMaskUuid, text);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsInteger("TOTAL_ITEMS"), 3);
    EXPECT_EQ(reply.GetAsInteger("TOTAL_IGNORED"), 0);
    // The identifier is among the compared columns, so equality also proves that the import kept
    // the identifiers from the file.
    EXPECT_EQ(allPunches(b.MainDatabase()), allPunches(a.MainDatabase()));
    EXPECT_EQ(countRows(b.LogDatabase(), "MESSAGE_LOG"), journaled + 1);
    const std::string entry = server::core::testing::queryValue(
        b.LogDatabase(), "SELECT FIRST 1 UUID FROM MESSAGE_LOG ORDER BY ID DESC");
    auto logged = server::core::testing::journaledRequest(b.LogDatabase(), entry);
    EXPECT_TRUE(logged.GetAsBoolean("ANALIZED"));
    ASSERT_GE(logged.DatasetCount(), 1);
    EXPECT_EQ(logged.Dataset(0).rowCount(), 3u);

    reply = importText(world, inB, kDefaultMaskUuid, text);
    EXPECT_EQ(reply.GetAsInteger("TOTAL_ITEMS"), 0);
    EXPECT_EQ(reply.GetAsInteger("TOTAL_IGNORED"), 3);
}

// Without the identifier every line gets a new one: a line whose card and
// instant are stored already (or came earlier in the file) is not added.
TEST(PunchImport, WithoutIdentifierSkipsStoredCardAndInstant) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // On a whole minute because the mask below has no seconds: a punch at 08:05:09 would be
    // exported as 08:05 and come back as a different instant.
    storeTerminalPunch(world, a, 1234, at(2024, 1, 31, 8, 5, 0));
    const std::string mask = addMask(world, s, "TTTTTT DD/MM/YY HH:NN R");

    const std::string exported = exportRange(world, s, mask, at(2024, 1, 31), at(2024, 1, 31));
    EXPECT_EQ(exported, "001234 31/01/24 08:05 T\r\n");
    auto reply = importText(world, s, mask, exported);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsInteger("TOTAL_ITEMS"), 0);
    EXPECT_EQ(reply.GetAsInteger("TOTAL_IGNORED"), 1);

    // Line one is stored already, line two is new, line three repeats line two and line four is
    // new, which gives two added and two ignored. The last line has no line end and still counts.
    reply = importText(world, s, mask,
                       "001234 31/01/24 08:05 T\r\n"
                       "001234 31/01/24 17:30 F\r\n"
                       "001234 31/01/24 17:30 F\r\n"
                       "000077 01/02/99 06:00 T");
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsInteger("TOTAL_ITEMS"), 2);
    EXPECT_EQ(reply.GetAsInteger("TOTAL_IGNORED"), 2);
    // The ignored line leaves the terminal's row untouched, with its null session, while the added
    // F row carries the importing session.
    EXPECT_EQ(storedPunches(a.MainDatabase(), 1234),
              (std::vector<std::string>{"2024-01-31 08:05:00|T|<null>|A",
                                        "2024-01-31 17:30:00|F|" + s.session->SessionID() + "|A"}));
    EXPECT_EQ(storedPunches(a.MainDatabase(), 77).size(), 1u);
    // Day comes before month, and the two-digit year 99 is read as 1999 while 24 is read as 2024.
    // Seconds missing from the mask become 00.
    EXPECT_EQ(storedPunches(a.MainDatabase(), 77).front().substr(0, 19), "1999-02-01 06:00:00");
    EXPECT_EQ(a.PunchKeys().heldCount(), 0u);
}

// A punch's identity for the import is its card and second, whatever its
// identifier: lines for stored punches under other identifiers are ignored,
// also when the stored row was typed with a fraction of a second or kept one
// from earlier.
TEST(PunchImport, AStoredPunchUnderAnotherIdentifierIsIgnored) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    storeTerminalPunch(world, a, 4101, at(2024, 5, 6, 8, 0, 0));
    auto typed = command("EMPLOYEE_ACCESSES_ADD", {{"REAL_ACCESS", "F"}});
    typed.SetAsInteger("CARD_NUMBER", 4102);
    typed.SetAsDate("ACCESS_DATETIME_DATE", at(2024, 5, 6));
    // 8 hours plus 547 ms, that is 08:00:00.547.
    typed.SetAsDateTime("ACCESS_DATETIME_TIME",
                        protocol::DateTime::fromMilliseconds(8 * 3'600'000 + 547));
    ASSERT_EQ(runRequest(world, s, std::move(typed)).Code, 1);
    // Written by SQL because a punch typed through the server loses its fraction, and this row has
    // to keep its .2500.
    server::core::testing::execAll(
        a.MainDatabase(), {"INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, "
                           "REAL_ACCESS, CLOCK_NUMBER, STATUS) VALUES ('OLD-FRACTION-ROW-00001', "
                           "'2024-05-06 08:00:00.2500', 4103, 'F', 0, 'A')"});

    // The first three lines match stored punches by card and second. The fourth has the same card
    // as the third but is one second later, so it is the one added.
    auto reply = importText(world, s, kDefaultMaskUuid,
                            "20240506;080000;04101;001;T;\"OTHER-IDENTIFIER-00001\"\r\n"
                            "20240506;080000;04102;000;F;\"OTHER-IDENTIFIER-00002\"\r\n"
                            "20240506;080000;04103;000;F;\"OTHER-IDENTIFIER-00003\"\r\n"
                            "20240506;080001;04103;000;F;\"OTHER-IDENTIFIER-00004\"\r\n");
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsInteger("TOTAL_ITEMS"), 1);
    EXPECT_EQ(reply.GetAsInteger("TOTAL_IGNORED"), 3);
    EXPECT_EQ(
        queryRows(a.MainDatabase(),
                  "SELECT TRIM(UUID) FROM EMPLOYEE_ACCESSES WHERE UUID STARTING WITH 'OTHER'"),
        std::vector<std::string>{"OTHER-IDENTIFIER-00004"});
}

// Each case must answer code 4 and leave the punch table empty, including when correct lines come
// before the bad one.
TEST(PunchImport, ABadLineOrMaskFailsTheWholeFile) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    const std::string mask = addMask(world, s, "TTTTTT DD/MM/YY HH:NN R");
    const std::string noCard = addMask(world, s, "DD/MM/YY HH:NN");
    // Line numbers in the errors count from 0. The cases are a missing T or F, 31 February on the
    // third line (2), an empty line in the middle (1), which is not skipped, a mask without a
    // card, and an unknown mask.
    const struct {
        std::string mask;
        std::string text;
        std::string error;
    } cases[] = {
        {mask, "001234 31/01/24 08:05 \r\n", "Se ha encontrado un error en la linea (0)."},
        {mask, "001234 31/01/24 08:05 T\r\n001235 31/01/24 08:06 T\r\n001236 31/02/24 08:07 T",
         "Se ha encontrado un error en la linea (2)."},
        {mask, "001234 31/01/24 08:05 T\r\n\r\n001236 31/01/24 08:07 T",
         "Se ha encontrado un error en la linea (1)."},
        {noCard, "31/01/24 08:05", "Se ha encontrado un error en la linea (0)."},
        {"NO-SUCH-MASK", "001234 31/01/24 08:05 T", "No se encuentra la Mascara"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto reply = importText(world, s, c.mask, c.text);
        EXPECT_EQ(reply.Code, 4);
        const std::string text = reply.GetAsString("ERROR_MSG");
        // Compares only the end of the message, so text may precede it. The min keeps the
        // subtraction from wrapping: a 5-character message gives 5 - 5 = 0 and is compared whole.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.error.size())), c.error)
            << text;
    }
    EXPECT_EQ(countRows(a.MainDatabase(), "EMPLOYEE_ACCESSES"), 0);
}

}  // namespace
}  // namespace server::staff
