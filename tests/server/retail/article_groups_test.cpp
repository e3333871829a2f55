// Article groups through the engine: members made from the matrix with
// their cost and price, a member that differs brought in line, refusals
// that leave nothing behind, and a journaled save replayed elsewhere with
// the members of its first run.
#include "server/retail/article_groups.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/latin1.h"
#include "server/core/context/client.h"
#include "server/core/context/company_security.h"
#include "tests/server/retail/article_group_requests.h"
#include "tests/server/retail/retail_test_world.h"
#include "tests/server/staff/replay_support.h"

namespace server::retail {
namespace {

using namespace testing;

// A session whose user sells from LIST-1.
TestSession shopSession(RetailWorld& world, server::core::TCompanyStructure& company) {
    // The user goes on a session that is already connected. LIST-1 comes back later as the list of
    // the members' prices and, in the journaled save, as DEFAULT_PRICE_LIST_UUID.
    TestSession s = world.connect(&company);
    auto user = std::make_shared<server::core::TSecurityUser>("USR_SHOP", "SHOP", "Tienda");
    user->DefaultPriceList = "LIST-1";
    s.session->SetUser(user);
    return s;
}

// Serves adds and modifies alike: the command name decides which, and uuid names the group to
// modify. The description is fixed to Remera; cost and price are the group's, and its members must
// end up with them.
protocol::TClientServerMessage groupRequest(const std::string& name, const std::string& uuid,
                                            const std::string& barcode, double cost, double price,
                                            const std::vector<Tick>& ticks) {
    protocol::TClientServerMessage message = command(name);
    fillGroupRequest(message, uuid, "Remera", barcode, cost, price, ticks);
    return message;
}

// Adds a group at cost 10 and price 20 and hands back its UUID. A refusal is recorded by EXPECT
// but does not stop the caller, because ASSERT needs a void function; the tests that index into
// the members check their number first.
std::string addGroup(RetailWorld& world, TestSession& s, const std::string& barcode,
                     const std::vector<Tick>& ticks) {
    auto reply = runRequest(world, s, groupRequest("ITEMS_GROUPS_ADD", "", barcode, 10, 20, ticks));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    return reply.GetAsString("UUID");
}

// S and M are ticked and L is not, so the group must get two members. S proves the rounding of
// reorder points: 2.5 must be stored as 2, where rounding halves up would give 3, while 3.5 gives
// 4 either way. Barcode and description are the group's with the size added: 123 and M make 123M.
// Later checks read the same group back through the list and matrix commands.
TEST(ArticleGroups, AddMakesTheTickedMembersWithCostAndPriceAndIgnoresAClientsList) {
    RetailWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = shopSession(world, a);
    execAll(a.MainDatabase(), kSizeRows);
    execAll(a.MainDatabase(), {"INSERT INTO ART_ITEMS (UUID, DESCRIPTION, STATUS) VALUES "
                               "('ITEM-X', 'Taza', 'A')"});

    // A client that claims a first run already happened, with a list that
    // names another article, still gets the members of its matrix.
    auto add = groupRequest("ITEMS_GROUPS_ADD", "", "123", 10, 20,
                            {{"S", true, "2.5"}, {"M", true, "3.5"}, {"L", false}});
    add.SetAsBoolean("NOT_FIRST", true);
    // Dataset 0 carries the matrix and dataset 1 the member list, the same places the journal test
    // reads them from. Were this list applied, ITEM-X would turn from Taza into Robada, which is
    // checked further down.
    addStringTable(add.Dataset(1), {"UUID", "DESCRIPTION", "BARCODE", "COL_LINK"},
                   {{"ITEM-X", "Robada", "X", "SIZE-S"}});
    auto reply = runRequest(world, s, std::move(add));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string group = reply.GetAsString("UUID");
    ASSERT_EQ(group.size(), 22u);

    // Reorder points are whole numbers, a half going to the even one.
    EXPECT_EQ(queryRows(a.MainDatabase(),
                        "SELECT A.DESCRIPTION, A.BARCODE, A.REQUEST_POINT, TRIM(B.SIZE_UUID), "
                        "B.COST, B.STATUS, C.PRICE, TRIM(C.PRICE_LIST_UUID) FROM ART_ITEMS A "
                        "JOIN NIBROK_ITEMS B ON B.UUID = A.UUID LEFT JOIN ART_PRICES C ON "
                        "C.ITEM_UUID = A.UUID WHERE B.GROUP_UUID = '" +
                            group + "' AND A.ARTICLE_KIND_UUID = '" + kShirtKind +
                            "' ORDER BY A.BARCODE"),
              (std::vector<std::string>{"Remera M|123M|4|SIZE-M|10.0000|A|20.0000|LIST-1",
                                        "Remera S|123S|2|SIZE-S|10.0000|A|20.0000|LIST-1"}));
    EXPECT_EQ(
        queryValue(a.MainDatabase(), "SELECT DESCRIPTION FROM ART_ITEMS WHERE UUID = 'ITEM-X'"),
        "Taza");
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT BARCODE || '|' || DESCRIPTION || '|' || STATUS FROM "
                         "NIBROK_ITEMS_GRP WHERE UUID = '" +
                             group + "'"),
              "123|Remera|A");

    // One group listed with its members' cost and price; the group table's
    // own columns described.
    reply = runRequest(
        world, s, command("ITEMS_GROUPS_INFO", {{"SQL_UUID", std::string(kShirtKind) + group}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // This refers to a dataset inside reply, so the rows must be read before reply takes the next
    // answer.
    protocol::MemTable& rows = reply.Dataset(0);
    ASSERT_EQ(rows.rowCount(), 1u);
    rows.first();
    EXPECT_EQ(rows.asFloat(rows.fieldIndex("COST")), 10);
    EXPECT_EQ(rows.asFloat(rows.fieldIndex("PRICE")), 20);
    reply =
        runRequest(world, s, command("ITEMS_GROUPS_STRUCTURE_INFO", {{"KIND_UUID", kShirtKind}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("STRUCTURE_KIND"), "V");
    std::vector<std::string> columns;
    protocol::MemTable& structure = reply.Dataset(0);
    for (structure.first(); !structure.eof(); structure.next())
        columns.push_back(structure.asString(structure.fieldIndex("REAL_FIELDNAME")));
    // The order of the columns is not part of the check, so they are sorted first.
    std::sort(columns.begin(), columns.end());
    EXPECT_EQ(columns, (std::vector<std::string>{"A.BARCODE", "A.DESCRIPTION"}));

    // The matrix: the members only, an empty one, every value ticked where
    // the group has a member.
    struct MatrixCase {
        int mode;
        std::vector<std::string> rows;
    };
    // The group has S and M but no L. Mode 0 therefore leaves L out, mode 1 lists the three sizes
    // unticked, and mode 2 lists the three with L alone unticked.
    const MatrixCase matrices[] = {
        {0, {"M:T", "S:T"}},
        {1, {"L:F", "M:F", "S:F"}},
        {2, {"L:F", "M:T", "S:T"}},
    };
    for (const MatrixCase& c : matrices) {
        auto detail =
            command("ITEMS_GROUPS_DETAIL_INFO", {{"KIND_UUID", kShirtKind}, {"ITEM_UUID", group}});
        detail.SetAsInteger("CO_MODE", c.mode);
        reply = runRequest(world, s, std::move(detail));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(matrixText(reply.Dataset(0)), c.rows) << "CO_MODE " << c.mode;
    }
}

// Both members start at cost 10 and price 20. In each round SQL pushes the second away from the
// group, then a modify with unchanged values has to bring it back. The drifting one is not the
// first in UUID order, so a save that looked at the first member alone would miss it.
TEST(ArticleGroups, AMemberThatDiffersIsBroughtInLineWhicheverItIs) {
    RetailWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = shopSession(world, a);
    execAll(a.MainDatabase(), kSizeRows);
    const std::string group = addGroup(world, s, "123", {{"S", true}, {"M", true}});
    const std::vector<std::string> members =
        queryRows(a.MainDatabase(), "SELECT TRIM(UUID) FROM NIBROK_ITEMS WHERE GROUP_UUID = '" +
                                        group + "' ORDER BY UUID");
    // Guards the two indexed reads below, which would be out of range if a member were missing.
    ASSERT_EQ(members.size(), 2u);
    const std::string& first = members[0];
    const std::string& second = members[1];

    // The first member keeps the group's values; the second drifts.
    struct Case {
        const char* what;
        const char* cost;
        const char* price;
    };
    // Against the group's 10 and 20, the first case changes the cost alone, the second the price
    // alone and the third both.
    const Case cases[] = {{"cost", "7", "20"}, {"price", "10", "15"}, {"both", "1", "2"}};
    for (const Case& c : cases) {
        // The stamps go back to EARLIER on both prices in each round, since a previous modify may
        // have put the session's ID there. A price that still says EARLIER after the modify was
        // not written; without the reset, the third round could not tell its own write from the
        // second round's.
        execAll(
            a.MainDatabase(),
            {"UPDATE NIBROK_ITEMS SET COST = " + std::string(c.cost) + " WHERE UUID = '" + second +
                 "'",
             "UPDATE ART_PRICES SET PRICE = " + std::string(c.price) +
                 ", CHANGE_SESSION = 'EARLIER' WHERE ITEM_UUID = '" + second + "'",
             "UPDATE ART_PRICES SET CHANGE_SESSION = 'EARLIER' WHERE ITEM_UUID = '" + first + "'"});
        auto reply = runRequest(
            world, s,
            groupRequest("ITEMS_GROUPS_MODIFY", group, "123", 10, 20, {{"S", true}, {"M", true}}));
        ASSERT_EQ(reply.Code, 1) << c.what << " " << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(queryRows(a.MainDatabase(),
                            "SELECT B.COST, C.PRICE FROM NIBROK_ITEMS B JOIN ART_PRICES C ON "
                            "C.ITEM_UUID = B.UUID WHERE B.GROUP_UUID = '" +
                                group + "' ORDER BY B.UUID"),
                  (std::vector<std::string>{"10.0000|20.0000", "10.0000|20.0000"}))
            << c.what;
        // Only the price that differed was written.
        EXPECT_EQ(queryValue(a.MainDatabase(),
                             "SELECT TRIM(CHANGE_SESSION) FROM ART_PRICES "
                             "WHERE ITEM_UUID = '" +
                                 first + "'"),
                  "EARLIER")
            << c.what;
        // In the cost round the price is still 20 and keeps EARLIER; 15 and 2 differ from 20, so
        // those rounds leave the session's ID. The std::string is needed for the comparison: == on
        // the bare const char* would compare addresses.
        EXPECT_EQ(queryValue(a.MainDatabase(),
                             "SELECT TRIM(CHANGE_SESSION) FROM ART_PRICES "
                             "WHERE ITEM_UUID = '" +
                                 second + "'"),
                  std::string(c.price) == "20" ? "EARLIER" : s.session->SessionID())
            << c.what;
    }
}

// The refused requests run one after another on the same company and the tables are counted once
// at the end, so a row left by any case shows up there, though not which case left it.
TEST(ArticleGroups, RefusalsAnswerTheirCodeAndWriteNothing) {
    RetailWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = shopSession(world, a);
    execAll(a.MainDatabase(), kSizeRows);
    // An article outside any group whose barcode is what the S member of a group 9 would get: 9
    // and S make 9S. The group barcode itself is free, so the refusal has to come from the member
    // check.
    execAll(a.MainDatabase(), {"INSERT INTO ART_ITEMS (UUID, DESCRIPTION, BARCODE, STATUS) VALUES "
                               "('ITEM-9S', 'Vaso', '9S', 'A')"});
    // Gives the taken barcode 123 and the base for the counts at the end: one group, one member
    // and one price.
    const std::string group = addGroup(world, s, "123", {{"S", true}});
    const std::string items = queryValue(a.MainDatabase(), "SELECT COUNT(*) FROM ART_ITEMS");

    auto withKind = [](protocol::TClientServerMessage m, const char* kind) {
        m.SetAsString("KIND_UUID", kind);
        return m;
    };
    struct Case {
        const char* what;
        protocol::TClientServerMessage request;
        std::string text;  // UTF-8, part of ERROR_MSG
    };
    Case cases[] = {
        {"unknown kind",
         withKind(groupRequest("ITEMS_GROUPS_ADD", "", "55", 1, 1, {{"S", true}}), "NO-SUCH-KIND"),
         "No esta asignado ningun tipo de artículo con esa descripción"},
        {"kind without dimension",
         withKind(groupRequest("ITEMS_GROUPS_ADD", "", "56", 1, 1, {{"S", true}}), kSimpleKind),
         "El tipo de artículo no tiene dimensiones."},
        {"group barcode taken", groupRequest("ITEMS_GROUPS_ADD", "", "123", 1, 1, {{"M", true}}),
         "Ya existe un artículo con ese código de barras."},
        {"member barcode taken", groupRequest("ITEMS_GROUPS_ADD", "", "9", 1, 1, {{"S", true}}),
         "Ya existe un item con ese código de barras: \"9S\""},
        {"modify of a missing group",
         groupRequest("ITEMS_GROUPS_MODIFY", "NO-SUCH-GROUP", "77", 1, 1, {{"L", true}}),
         "No se ha podido modificar el artículo."},
        {"delete of a missing group",
         command("ITEMS_GROUPS_DELETE", {{"KIND_UUID", kShirtKind}, {"UUID", "NO-SUCH-GROUP"}}),
         "No se ha podido eliminar el artículo."},
        {"list with a condition outside the guard",
         command("ITEMS_GROUPS_INFO", {{"KIND_UUID", kShirtKind},
                                       {"WHERE", "A.UUID IN (SELECT ITEM_UUID FROM ART_PRICES)"}}),
         ""},
        {"search of an unknown kind",
         command("ITEMS_GROUPS_SEARCH", {{"KIND_UUID", "NO-SUCH-KIND"}, {"FIND_TEXT", "R"}}),
         "No esta asignado ningun tipo de articulo con esa descripción"},
    };
    for (Case& c : cases) {
        auto reply = runRequest(world, s, std::move(c.request));
        EXPECT_EQ(reply.Code, 4) << c.what;
        // ERROR_MSG is Latin-1 while this source is UTF-8: í is two bytes here and one there, so
        // the expected text has to be converted before it can be found.
        EXPECT_NE(reply.GetAsString("ERROR_MSG").find(protocol::utf8ToLatin1(c.text)),
                  std::string::npos)
            << c.what << ": " << reply.GetAsString("ERROR_MSG");
    }
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT COUNT(*) FROM ART_ITEMS"), items);
    EXPECT_EQ(countRows(a.MainDatabase(), "NIBROK_ITEMS_GRP"), 1);
    EXPECT_EQ(countRows(a.MainDatabase(), "NIBROK_ITEMS"), 1);
    EXPECT_EQ(countRows(a.MainDatabase(), "ART_PRICES"), 1);

    // A kind that is not vectorial has no matrix: answered without a dataset.
    auto detail =
        command("ITEMS_GROUPS_DETAIL_INFO", {{"KIND_UUID", kSimpleKind}, {"ITEM_UUID", group}});
    auto reply = runRequest(world, s, std::move(detail));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.DatasetCount(), 0);
}

// Company A makes the group in a session, then the journaled request is altered and replayed in
// company B. Equal rows in both databases, down to UUIDs and change stamps, show that the replay
// repeats the first run instead of making new members.
TEST(ArticleGroups, AJournaledSaveReplaysItsFirstRunsMembersWhateverTheMatrixSays) {
    RetailWorld world;
    auto& a = world.addCompany(kCompanyA);
    auto& b = world.addCompany(kCompanyB);
    TestSession s = shopSession(world, a);
    execAll(a.MainDatabase(), kSizeRows);
    execAll(b.MainDatabase(), kSizeRows);
    const std::string group = addGroup(world, s, "123", {{"S", true}, {"M", true}});

    // The journal carries the member list and the session's stamps.
    auto journaled = server::staff::testing::lastJournaled(a);
    EXPECT_TRUE(journaled.GetAsBoolean("NOT_FIRST"));
    EXPECT_EQ(journaled.GetAsString("CHANGE_SESSION"), s.session->SessionID());
    EXPECT_EQ(journaled.GetAsString("DEFAULT_PRICE_LIST_UUID"), "LIST-1");
    ASSERT_EQ(journaled.Dataset(1).rowCount(), 2u);
    // A replay has no session: its list, not its matrix, says the members.
    protocol::MemTable& matrix = journaled.Dataset(0);
    // With both ticks cleared, a replay that read the matrix would find no member to make, and the
    // comparison with A would fail.
    for (matrix.first(); !matrix.eof(); matrix.next())
        matrix.setString(matrix.fieldIndex("COL_CHECK"), "F");
    ASSERT_TRUE(server::staff::testing::replayInto(world, b, journaled));

    // Reads identity, barcode, change stamps, cost and price of the members from the three tables
    // a member is spread over. Ordering by UUID lines up the rows of A and B, since the replay
    // must keep the UUIDs.
    const std::string members =
        "SELECT TRIM(A.UUID), A.BARCODE, TRIM(A.CHANGE_SESSION), B.COST, TRIM(B.GROUP_UUID), "
        "C.PRICE, TRIM(C.PRICE_LIST_UUID), TRIM(C.CHANGE_SESSION) FROM ART_ITEMS A JOIN "
        "NIBROK_ITEMS B ON B.UUID = A.UUID JOIN ART_PRICES C ON C.ITEM_UUID = A.UUID ORDER BY "
        "A.UUID";
    const std::vector<std::string> first = queryRows(a.MainDatabase(), members);
    // Without this, two empty results would compare as equal.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(queryRows(b.MainDatabase(), members), first);
    EXPECT_EQ(queryValue(b.MainDatabase(), "SELECT TRIM(UUID) FROM NIBROK_ITEMS_GRP"), group);
}

}  // namespace
}  // namespace server::retail
