// The article commands on the seeded vectorial kind and on kinds made for
// the test: the stock of the session's branch only, the size lookup in the
// list and in a client's WHERE, the field structure, the dimension values,
// a replayed add keeping its own stamps, and the refusals of a kind the company lacks or that has
// no dimension.
#include "server/retail/items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/latin1.h"
#include "tests/server/retail/retail_test_world.h"

namespace server::retail {
namespace {

using namespace testing;

constexpr const char* kSeededVectorialKind = "*0doE6ibWHW2S0OY2U3NvK";

std::vector<std::string> column(protocol::MemTable& rows, const std::string& name) {
    std::vector<std::string> out;
    const int f = rows.fieldIndex(name);
    for (rows.first(); f >= 0 && !rows.eof(); rows.next()) out.push_back(rows.asString(f));
    return out;
}

TEST(Items, SeededKindListsBranchStockSizesStructureAndDimensionValues) {
    RetailWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    execAll(a.MainDatabase(),
            {"INSERT INTO ART_SIZES (UUID, DESCRIPTION, STATUS) VALUES ('SIZE-M', 'M', 'A')",
             "INSERT INTO ART_SIZES (UUID, DESCRIPTION, STATUS) VALUES ('SIZE-L', 'L', 'A')",
             "INSERT INTO ART_ITEMS (UUID, ARTICLE_KIND_UUID, DESCRIPTION, STATUS) VALUES "
             "('ITEM-1', '*0doE6ibWHW2S0OY2U3NvK', 'Remera M', 'A')",
             "INSERT INTO ART_ITEMS (UUID, ARTICLE_KIND_UUID, DESCRIPTION, STATUS) VALUES "
             "('ITEM-2', '*0doE6ibWHW2S0OY2U3NvK', 'Remera L', 'A')",
             "INSERT INTO NIBROK_ITEMS (UUID, SIZE_UUID, COST, STATUS) VALUES ('ITEM-1', "
             "'SIZE-M', 40, 'A')",
             "INSERT INTO NIBROK_ITEMS (UUID, SIZE_UUID, COST, STATUS) VALUES ('ITEM-2', "
             "'SIZE-L', 45, 'A')",
             "INSERT INTO ART_STOCK_TOTAL (ITEM_UUID, BRANCH_UUID, STOCK) VALUES ('ITEM-1', "
             "'BRANCH-A', 7)",
             "INSERT INTO ART_STOCK_TOTAL (ITEM_UUID, BRANCH_UUID, STOCK) VALUES ('ITEM-1', "
             "'BRANCH-B', 100)"});

    // The session's branch only; an article without a stock row shows none.
    auto reply = runRequest(world, s, command("ITEMS_INFO", {{"KIND_UUID", kSeededVectorialKind}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    protocol::MemTable& rows = reply.Dataset(0);
    std::vector<std::string> stock;
    for (rows.first(); !rows.eof(); rows.next())
        stock.push_back(rows.asString(rows.fieldIndex("SIZE_DESC")) + "=" +
                        rows.asString(rows.fieldIndex("STOCK")));
    std::sort(stock.begin(), stock.end());
    EXPECT_EQ(stock, (std::vector<std::string>{"L=", "M=7"}));
    reply = runRequest(world, s,
                       command("ITEMS_INFO", {{"KIND_UUID", kSeededVectorialKind},
                                              {"WHERE", "LT0.DESCRIPTION = 'L' AND B.COST > 1"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(column(reply.Dataset(0), "DESCRIPTION"), (std::vector<std::string>{"Remera L"}));

    // The field structure: the key, the main columns, the size with its
    // lookup, the cost; never the stamps.
    reply = runRequest(world, s,
                       command("ITEMS_STRUCTURE_INFO", {{"KIND_UUID", kSeededVectorialKind}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("STRUCTURE_KIND"), "V");
    EXPECT_EQ(column(reply.Dataset(0), "REAL_FIELDNAME"),
              (std::vector<std::string>{"A.UUID", "A.BARCODE", "A.CODE", "A.DESCRIPTION", "B.COST",
                                        "B.SIZE_UUID", "LT0.DESCRIPTION"}));
    EXPECT_EQ(column(reply.Dataset(1), "UUID_FIELD_NAME"), (std::vector<std::string>{"SIZE_UUID"}));

    // Every size against the article's group rows (the seeded group table
    // has no dimension column: the statement fails, the server answers).
    reply = runRequest(world, s,
                       command("ITEMS_DETAIL_INFO",
                               {{"KIND_UUID", kSeededVectorialKind}, {"ITEM_UUID", "ITEM-1"}}));
    EXPECT_EQ(reply.Code, 4);

    // A replayed add (no session) writes the keys and stamps it carries.
    auto replay = command("ITEMS_ADD", {{"KIND_UUID", kSeededVectorialKind},
                                        {"UUID", "REPLAY-ITEM"},
                                        {"DESCRIPTION", "Remera S"},
                                        {"STATUS", "A"},
                                        {"CHANGE_SESSION", "REPLAYED-SESSION-00001"}});
    replay.SetAsDateTime("CHANGE_TIMESTAMP", protocol::DateTime::fromDate(2024, 1, 2));
    protocol::TClientServerMessage replayReply;
    ASSERT_TRUE(world.engine().ExecuteSync(replay, &replayReply, a))
        << replayReply.GetAsString("ERROR_MSG");
    EXPECT_EQ(
        queryRows(a.MainDatabase(),
                  "SELECT A.STATUS, A.CHANGE_SESSION, B.STATUS, B.CHANGE_SESSION, "
                  "CAST(B.CHANGE_TIMESTAMP AS DATE) FROM ART_ITEMS A JOIN NIBROK_ITEMS B ON "
                  "(A.UUID = B.UUID) WHERE A.UUID = 'REPLAY-ITEM'"),
        (std::vector<std::string>{"A|REPLAYED-SESSION-00001|A|REPLAYED-SESSION-00001|02/01/2024"}));
}

TEST(Items, KindsWithoutTablesDimensionsOrRegistryEntryAreRefused) {
    RetailWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // A vectorial kind whose dimension catalogue is sizes, with a group
    // table that links the article to its sizes; and one without a size.
    execAll(a.MainDatabase(),
            {"INSERT INTO ART_KINDS (UUID, DESCRIPTION, STRUCTURE, BASE_TABLE, STATUS) VALUES "
             "('KIND-V', 'Zapatos', 'V', 'SHOE_ITEMS', 'A')",
             "INSERT INTO ART_KIND_DETAIL (UUID, KIND_UUID, NAME, DESCRIPTION, DATA_TYPE, "
             "PROPERTY_KIND, IS_COL, IS_ROW) VALUES ('P1', 'KIND-V', 'Talle', 'Talle', "
             "'TIPO::TALLE', 'A', 'T', 'F')",
             "INSERT INTO ART_KINDS (UUID, DESCRIPTION, STRUCTURE, BASE_TABLE, STATUS) VALUES "
             "('KIND-N', 'Sin talles', 'V', 'PLAIN_ITEMS', 'A')",
             "INSERT INTO ART_KINDS (UUID, DESCRIPTION, STRUCTURE, BASE_TABLE, STATUS) VALUES "
             "('KIND-S', 'Simples', 'S', 'PLAIN_ITEMS', 'A')",
             "CREATE TABLE SHOE_ITEMS_GRP (UUID UUID NOT NULL, ITEM_UUID UUID, SIZE_UUID UUID)",
             "INSERT INTO ART_SIZES (UUID, DESCRIPTION, STATUS) VALUES ('SIZE-40', '40', 'A')",
             "INSERT INTO ART_SIZES (UUID, DESCRIPTION, STATUS) VALUES ('SIZE-41', '41', 'A')",
             "INSERT INTO SHOE_ITEMS_GRP (UUID, ITEM_UUID, SIZE_UUID) VALUES ('G1', 'SHOE-1', "
             "'SIZE-41')",
             // Written past the kinds' commands: a table name that is SQL.
             "INSERT INTO ART_KINDS (UUID, DESCRIPTION, STRUCTURE, BASE_TABLE, STATUS) VALUES "
             "('KIND-X', 'Hostil', 'S', 'ART_ITEMS B ON (1=1); --', 'A')"});
    struct Case {
        const char* kind;
        const char* mode;  // CO_MODE, or none
        int code;
        std::vector<std::string> checks;  // COL_DESC=COL_CHECK
    } cases[] = {
        {"KIND-V", nullptr, 1, {"41=T"}}, {"KIND-V", "1", 1, {"40=F", "41=T"}},
        {"KIND-S", nullptr, 1, {}},       {"KIND-N", nullptr, 4, {}},
        {"NO-KIND", nullptr, 4, {}},      {"KIND-X", nullptr, 4, {}},
    };
    for (const Case& c : cases) {
        auto request =
            command("ITEMS_DETAIL_INFO", {{"KIND_UUID", c.kind}, {"ITEM_UUID", "SHOE-1"}});
        if (c.mode) request.SetAsInteger("CO_MODE", std::stoi(c.mode));
        auto reply = runRequest(world, s, std::move(request));
        ASSERT_EQ(reply.Code, c.code) << c.kind << ": " << reply.GetAsString("ERROR_MSG");
        if (c.code != 1) continue;
        std::vector<std::string> checks;
        if (reply.DatasetCount() > 0) {
            protocol::MemTable& rows = reply.Dataset(0);
            for (rows.first(); !rows.eof(); rows.next())
                checks.push_back(rows.asString(rows.fieldIndex("COL_DESC")) + "=" +
                                 rows.asString(rows.fieldIndex("COL_CHECK")));
        }
        std::sort(checks.begin(), checks.end());
        EXPECT_EQ(checks, c.checks) << c.kind;
    }
    auto reply = runRequest(world, s, command("ITEMS_INFO", {{"KIND_UUID", "KIND-X"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Items:\r" +
                  protocol::utf8ToLatin1("No esta asignado ningun tipo de artículo con esa "
                                         "descripción"));
    reply = runRequest(world, s, command("ITEMS_DETAIL_INFO", {{"KIND_UUID", "KIND-N"}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server ITEMS_DETAIL_INFO Error:\r" +
                  protocol::utf8ToLatin1("El tipo de artículo no tiene dimensiones."));
}

}  // namespace
}  // namespace server::retail
