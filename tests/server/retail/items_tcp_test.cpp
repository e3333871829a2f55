// Articles of a kind made at run time, over real TCP sessions: the kind
// declared with two fields of its own and its tables generated, then an
// article added, listed with its price, changed, searched and deleted; forged stamps and hostile
// conditions refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/latin1.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/staff/employee_test_support.h"
#include "tests/server/staff/staff_tcp_world.h"

namespace server::retail {
namespace {

using server::core::testing::execAll;
using server::core::testing::queryRows;
using server::core::testing::queryValue;
using server::staff::testing::addStringTable;
using server::staff::testing::call;
using server::staff::testing::connectClient;
using server::staff::testing::request;
using server::staff::testing::StaffTcpWorld;

// Reads the row the table's cursor stands on, so the caller has to position it first, as the list
// loop below does with first().
std::string cell(protocol::MemTable& rows, const std::string& column) {
    return rows.asString(rows.fieldIndex(column));
}

// One session and one database serve the whole test, and each step builds on the rows left by the
// one before: the kind's UUID goes into every valid article request, and the article's UUID into
// the later SQL checks. Replies whose values are needed further on are therefore checked with
// ASSERT, which ends the test, while EXPECT lets it go on.
TEST(ItemsOverTcp, KindWithTwoFieldsTakesArticlesThatAreListedChangedSearchedAndDeleted) {
    StaffTcpWorld world;
    auto client = connectClient(world);
    ASSERT_TRUE(client);
    auto reply = call(*client, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "kotar"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string database = world.company().MainDatabase();

    // The kind and its tables.
    auto kindAdd = request("ART_KINDS_ADD", {{"DESCRIPTION", "Herramientas"},
                                             {"STRUCTURE", "S"},
                                             {"BASE_TABLE", "TOOL_ITEMS"},
                                             {"STOCK_MODE", "G"},
                                             {"STOCK_POLICY", "F"}});
    // The UUID cells are left blank because these fields are new. WEIGHT and MAKER become columns
    // of TOOL_ITEMS, which is why later requests and queries can use them by name.
    addStringTable(
        kindAdd.Dataset(0), {"UUID", "NAME", "DESCRIPTION", "DATA_TYPE", "FIELD_ACTIVE"},
        {{"", "WEIGHT", "Peso", "MONEY", "T"}, {"", "MAKER", "Marca", "VARCHAR100", "T"}});
    reply = call(*client, std::move(kindAdd));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string kind = reply.GetAsString("UUID");
    // Adding the kind and creating its tables are separate requests. This one has to come before
    // ITEMS_ADD, since half of each article is stored in TOOL_ITEMS.
    reply =
        call(*client, request("ART_KINDS_CREATE_TABLES",
                              {{"UUID", kind}, {"BASE_TABLE", "TOOL_ITEMS"}, {"STRUCTURE", "S"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");

    // An article; the client's forged stamp is replaced by its session's.
    auto add = request("ITEMS_ADD", {{"KIND_UUID", kind},
                                     {"BARCODE", "779001"},
                                     {"CODE", "T1"},
                                     {"DESCRIPTION", "Martillo"},
                                     {"MAKER", "Acme"},
                                     {"CHANGE_SESSION", "FORGED-SESSION-0000000"}});
    add.SetAsFloat("WEIGHT", 1.5);
    reply = call(*client, std::move(add));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string item = reply.GetAsString("UUID");
    ASSERT_EQ(item.size(), 22u);
    // The inner join yields a row only if both tables hold the same UUID, so this single line
    // proves that one add wrote both halves. WEIGHT went in as 1.5 and reads back with four
    // decimals, 1.5000.
    EXPECT_EQ(queryRows(database,
                        "SELECT A.ARTICLE_KIND_UUID, A.STATUS, B.WEIGHT, B.MAKER, B.STATUS FROM "
                        "ART_ITEMS A JOIN TOOL_ITEMS B ON (A.UUID = B.UUID) WHERE A.UUID = '" +
                            item + "'"),
              (std::vector<std::string>{kind + "|A|1.5000|Acme|A"}));
    const std::string stamp =
        queryValue(database, "SELECT CHANGE_SESSION FROM ART_ITEMS WHERE UUID = '" + item + "'");
    // The forged value is itself 22 characters long, so the length check alone would accept it;
    // the comparison after it is what proves the replacement.
    EXPECT_EQ(stamp.size(), 22u);
    EXPECT_NE(stamp, "FORGED-SESSION-0000000");
    // Both halves of the article must carry the same session stamp, not merely a valid one each.
    EXPECT_EQ(
        queryValue(database, "SELECT CHANGE_SESSION FROM TOOL_ITEMS WHERE UUID = '" + item + "'"),
        stamp);

    // Another article may not take its barcode.
    reply = call(*client,
                 request("ITEMS_ADD",
                         {{"KIND_UUID", kind}, {"BARCODE", "779001"}, {"DESCRIPTION", "Otro"}}));
    EXPECT_EQ(reply.Code, 4);
    // The reply text is Latin-1 while this source is UTF-8, so accented messages are converted
    // before comparing. A carriage return separates the heading from the reason.
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Alta de Item:\r" +
                  protocol::utf8ToLatin1("Ya existe un item con ese código de barras."));

    // Listed with its price in the list asked for, by a guarded WHERE and
    // by the kind-and-row key.
    execAll(database, {"INSERT INTO ART_PRICES (ITEM_UUID, PRICE_LIST_UUID, PRICE) VALUES ('" +
                       item + "', 'LIST-1', 250)"});
    // The row count is compared only when the expected code is 1; in the refused cases its 0 is
    // never read.
    struct ListCase {
        std::vector<std::pair<std::string, std::string>> fields;
        int code;
        size_t rows;
    };
    // With the stored weight of 1.5, "> 1" finds the article and "> 2" finds none, yet an empty
    // list still answers 1. In the third case SQL_UUID is the kind's UUID followed directly by the
    // article's, and it must win over a KIND_UUID that names no kind. The fourth tries to close
    // the parenthesis around the condition and add a subquery; the fifth names a column that the
    // kind does not have.
    const ListCase lists[] = {
        {{{"KIND_UUID", kind}, {"WHERE", "B.WEIGHT > 1 AND MAKER LIKE 'Ac%'"}}, 1, 1},
        {{{"KIND_UUID", kind}, {"WHERE", "B.WEIGHT > 2"}}, 1, 0},
        {{{"SQL_UUID", kind + item}, {"KIND_UUID", "OVERWRITTEN"}}, 1, 1},
        {{{"KIND_UUID", kind}, {"WHERE", "1=1) OR (SELECT 1 FROM RDB$DATABASE)=(1"}}, 4, 0},
        {{{"KIND_UUID", kind}, {"WHERE", "PASSWORD = 'x'"}}, 4, 0},
    };
    for (const ListCase& c : lists) {
        auto list = request("ITEMS_INFO", c.fields);
        // The price of 250 was stored under LIST-1, so the request has to name that list for PRICE
        // to be filled.
        list.SetAsString("USER_PRICE_LIST_UUID", "LIST-1");
        reply = call(*client, std::move(list));
        ASSERT_EQ(reply.Code, c.code) << reply.GetAsString("ERROR_MSG");
        // A refusal is finished here, before Dataset(0) is touched.
        if (c.code != 1) continue;
        protocol::MemTable& rows = reply.Dataset(0);
        ASSERT_EQ(rows.rowCount(), c.rows);
        if (!c.rows) continue;
        rows.first();
        EXPECT_EQ(cell(rows, "UUID"), item);
        EXPECT_EQ(cell(rows, "MAKER"), "Acme");
        EXPECT_DOUBLE_EQ(rows.asFloat(rows.fieldIndex("PRICE")), 250);
    }

    // Changed.
    auto modify = request("ITEMS_MODIFY", {{"KIND_UUID", kind},
                                           {"UUID", item},
                                           {"BARCODE", "779001"},
                                           {"CODE", "T1"},
                                           {"DESCRIPTION", "Martillo grande"},
                                           {"MAKER", "Acme"}});
    modify.SetAsFloat("WEIGHT", 2.25);
    // The request repeats the article's own barcode, so success also shows that the duplicate
    // check does not count an article against itself.
    reply = call(*client, std::move(modify));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // DESCRIPTION lives in ART_ITEMS and WEIGHT in TOOL_ITEMS, so one modify must have updated
    // both tables.
    EXPECT_EQ(queryRows(database,
                        "SELECT A.DESCRIPTION, B.WEIGHT FROM ART_ITEMS A JOIN TOOL_ITEMS B ON "
                        "(A.UUID = B.UUID) WHERE A.UUID = '" +
                            item + "'"),
              (std::vector<std::string>{"Martillo grande|2.2500"}));

    // Searched by barcode, code and description prefix; an unknown kind.
    for (const char* text : {"7790", "t1", "MARTI"}) {
        // Each text reaches the article through a different column: "7790" begins barcode 779001,
        // "t1" matches code T1 and "MARTI" begins "Martillo grande". The last two also show that
        // letter case is ignored.
        reply = call(*client, request("ITEMS_SEARCH", {{"KIND_UUID", kind}, {"FIND_TEXT", text}}));
        ASSERT_EQ(reply.Code, 1) << text << ": " << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(reply.GetAsString("FIND_UUID"), item) << text;
    }
    reply =
        call(*client, request("ITEMS_SEARCH", {{"KIND_UUID", "NO-SUCH-KIND"}, {"FIND_TEXT", "M"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(
        reply.GetAsString("ERROR_MSG"),
        "Server ITEMS_SEARCH Error:\r" +
            protocol::utf8ToLatin1("No esta asignado ningun tipo de artículo con esa descripción"));

    // Deleted: both rows marked, gone from the list and the search.
    reply = call(*client, request("ITEMS_DELETE", {{"KIND_UUID", kind}, {"UUID", item}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Deletion keeps the rows and sets STATUS to D in both tables, so the join still finds them.
    EXPECT_EQ(queryRows(database,
                        "SELECT A.STATUS, B.STATUS FROM ART_ITEMS A JOIN TOOL_ITEMS B ON (A.UUID "
                        "= B.UUID) WHERE A.UUID = '" +
                            item + "'"),
              (std::vector<std::string>{"D|D"}));
    reply = call(*client, request("ITEMS_INFO", {{"KIND_UUID", kind}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // No WHERE is sent, so the deleted article is left out by the listing itself and not by a
    // condition of the client.
    EXPECT_EQ(reply.Dataset(0).rowCount(), 0u);
    reply = call(*client, request("ITEMS_SEARCH", {{"KIND_UUID", kind}, {"FIND_TEXT", "MARTI"}}));
    // A search that runs and finds nothing answers 13, distinct from the 4 given for an unknown
    // kind.
    EXPECT_EQ(reply.Code, 13);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), "No se ha encontrado.");

    // An article that does not exist is neither changed nor deleted "done".
    reply = call(*client, request("ITEMS_MODIFY", {{"KIND_UUID", kind},
                                                   {"UUID", "NO-SUCH-ITEM"},
                                                   {"BARCODE", "779009"},
                                                   {"DESCRIPTION", "Nada"}}));
    // Barcode 779009 belongs to no article, so the refusal can only come from the missing UUID and
    // not from the duplicate check.
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server ITEMS_MODIFY Error:\r" +
                  protocol::utf8ToLatin1("No se ha podido modificar el artículo."));
    reply = call(*client, request("ITEMS_DELETE", {{"KIND_UUID", kind}, {"UUID", "NO-SUCH-ITEM"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Baja de Item:\r" +
                  protocol::utf8ToLatin1("No se ha podido eliminar el artículo."));
    // The refused modify must not have inserted the article either. COUNT returns one row even
    // when nothing matches, hence "0" and not an empty list.
    EXPECT_EQ(queryRows(database, "SELECT COUNT(*) FROM ART_ITEMS WHERE UUID = 'NO-SUCH-ITEM'"),
              (std::vector<std::string>{"0"}));
}

}  // namespace
}  // namespace server::retail
