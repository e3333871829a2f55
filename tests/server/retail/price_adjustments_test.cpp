// Price adjustment receipts end to end: the price list's values recorded,
// changed lines stored and their prices written (inserted or updated),
// unchanged lines skipped, lines of articles outside the seeded kind listed.
#include "server/retail/price_adjustments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "tests/server/retail/retail_test_world.h"

namespace server::retail {
namespace {

using namespace testing;

// Drives the price commands as whole requests against a company's database and checks both the
// replies and the rows left behind. priceAdd turns plain text rows into an adjustment request. The
// first test sends one, then passes the receipt key from the reply to the two listing commands, so
// its steps depend on each other and on their order. The second test reads the price sheet of one
// kind of articles and needs no receipt. Both tests build their own world, company and session.
const std::vector<std::string> kLineColumns = {"UUID",   "ITEM_UUID", "PRICE_OLD",
                                               "ADJUST", "DISCOUNT",  "RESULT"};

// Each inner vector must give six texts in the order of kLineColumns, so the second is the
// article, the third the old price and the fourth the new one. The branch key is sent with spaces
// around it, while the first test reads it back through TRIM.
protocol::TClientServerMessage priceAdd(std::vector<std::vector<std::string>> lines) {
    protocol::TClientServerMessage request =
        command("ITEMS_PRICES_ADD", {{"PRICE_LIST_UUID", "LIST-1"}, {"BRANCH_UUID", " BR-1 "}});
    // The number is sent as 0, yet the first test expects 1 on the stored receipt, so the server
    // assigns it.
    request.SetAsFloat("RECEIPT_NUMBER", 0);
    request.SetAsFloat("DISCOUNT", 99);  // a client's values are replaced by the list's
    addStringTable(request.Dataset(0), kLineColumns, lines);
    return request;
}

TEST(PriceAdjustments, ChangedLinesSetPricesWithAndWithoutAPriceRow) {
    RetailWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // The three articles cover the three cases: ITEM-1 has a price row and a size, ITEM-2 has
    // neither, ITEM-3 has a price row that the request leaves as it is. The currency has two
    // exchange rows so that the test can tell which one the receipt records.
    execAll(a.MainDatabase(),
            {"INSERT INTO ART_ITEMS (UUID, DESCRIPTION, STATUS) VALUES ('ITEM-1', 'Remera', 'A')",
             "INSERT INTO ART_ITEMS (UUID, DESCRIPTION, STATUS) VALUES ('ITEM-2', 'Taza', 'A')",
             "INSERT INTO ART_ITEMS (UUID, DESCRIPTION, STATUS) VALUES ('ITEM-3', 'Vaso', 'A')",
             "INSERT INTO NIBROK_ITEMS (UUID, SIZE_UUID, STATUS) VALUES ('ITEM-1', 'SIZE-M', 'A')",
             "INSERT INTO ART_SIZES (UUID, DESCRIPTION, STATUS) VALUES ('SIZE-M', 'M', 'A')",
             "INSERT INTO CURRENCY_TYPES (UUID, DESCRIPTION, STATUS) VALUES ('CUR', 'Dolar', 'A')",
             "INSERT INTO CURRENCY_EXCHANGE (UUID, CURRENCY_TYPE_UUID, EXCHANGE, "
             "EXCHANGE_DATETIME) VALUES ('X-OLD', 'CUR', 1.5, '2020-01-01')",
             "INSERT INTO CURRENCY_EXCHANGE (UUID, CURRENCY_TYPE_UUID, EXCHANGE) VALUES ('X-NOW', "
             "'CUR', 2)",
             "INSERT INTO ARTICLE_PRICE_LISTS (UUID, DESCRIPTION, DISCOUNT, CURRENCY_TYPE_UUID, "
             "STATUS) VALUES ('LIST-1', 'Lista', 10, 'CUR', 'A')",
             "INSERT INTO ART_PRICES (ITEM_UUID, PRICE_LIST_UUID, PRICE, CHANGE_SESSION) VALUES "
             "('ITEM-1', 'LIST-1', 10.40, 'EARLIER')",
             "INSERT INTO ART_PRICES (ITEM_UUID, PRICE_LIST_UUID, PRICE, CHANGE_SESSION) VALUES "
             "('ITEM-3', 'LIST-1', 3, 'EARLIER')"});

    // ITEM-1 goes from 10.40 to 10.00 and ITEM-2 from 0 to 5. ITEM-3 sends "3" and "3.00", which
    // differ as text but are the same number, so it has to count as unchanged.
    auto reply = runRequest(world, s,
                            priceAdd({{"", "ITEM-1", "10.40", "10.00", "9", "18"},
                                      {"", "ITEM-2", "0", "5", "4.5", "9"},
                                      {"", "ITEM-3", "3", "3.00", "2.7", "5.4"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string receipt = reply.GetAsString("UUID");
    // The discount is the list's 10 and not the 99 sent, and the exchange is the 2 of X-NOW, not
    // the 1.5 dated 2020. The query has no WHERE because this is the only receipt so far.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT RECEIPT_NUMBER, TRIM(BRANCH_UUID), TRIM(PRICE_LIST_UUID), "
                         "EXCHANGE, DISCOUNT FROM ART_PRICES_ADJUSTS"),
              "1|BR-1|LIST-1|2.0000|10.00");
    // Two detail rows for three lines sent, as ITEM-3 did not change. ITEM_ORDER counts from 1.
    EXPECT_EQ(queryRows(a.MainDatabase(),
                        "SELECT TRIM(ITEM_UUID), PRICE_OLD, ADJUST, ITEM_ORDER FROM "
                        "ART_PRICES_ADJUSTS_DETAIL ORDER BY ITEM_ORDER"),
              (std::vector<std::string>{"ITEM-1|10.4000|10.0000|1", "ITEM-2|0.0000|5.0000|2"}));
    const std::string session = s.session->SessionID();
    // CHANGE_SESSION tells written rows from untouched ones: the updated ITEM-1 and the inserted
    // ITEM-2 carry this session's id, while ITEM-3 keeps EARLIER.
    EXPECT_EQ(queryRows(a.MainDatabase(),
                        "SELECT TRIM(ITEM_UUID), PRICE, TRIM(CHANGE_SESSION) FROM ART_PRICES "
                        "ORDER BY 1"),
              (std::vector<std::string>{"ITEM-1|10.0000|" + session, "ITEM-2|5.0000|" + session,
                                        "ITEM-3|3.0000|EARLIER"}));

    // Both lines listed, also the article outside the seeded vectorial kind.
    reply = runRequest(world, s, command("ITEMS_PRICES_DETAIL_INFO", {{"RECEIPT_UUID", receipt}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    protocol::MemTable& lines = reply.Dataset(0);
    ASSERT_EQ(lines.rowCount(), 2u);
    lines.first();
    // The size text is reached from ITEM-1 through its NIBROK_ITEMS row to SIZE-M. ITEM-2 has no
    // such row and must still be listed.
    EXPECT_EQ(lines.asString(lines.fieldIndex("COL_DESC")), "M");
    lines.next();
    EXPECT_EQ(lines.asString(lines.fieldIndex("DESCRIPTION")), "Taza");

    // This command takes the receipt key as SQL_UUID, not as RECEIPT_UUID. The currency name
    // belongs to the CUR currency of LIST-1.
    reply = runRequest(world, s, command("ITEMS_PRICES_INFO", {{"SQL_UUID", receipt}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    ASSERT_EQ(reply.Dataset(0).rowCount(), 1u);
    reply.Dataset(0).first();
    EXPECT_EQ(reply.Dataset(0).asString(reply.Dataset(0).fieldIndex("CURRENCY_TYPE_DESC")),
              "Dolar");

    // A changed line without its article is refused, the receipt undone.
    reply = runRequest(world, s, priceAdd({{"", "", "1", "2", "0", "0"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Alta de precio:\rNo se ha podido agregar el relevamiento de precios.");
    EXPECT_EQ(countRows(a.MainDatabase(), "ART_PRICES_ADJUSTS"), 1);
    // The three rows are the two seeded ones and the one inserted for ITEM-2, so the refused
    // request added no price.
    EXPECT_EQ(countRows(a.MainDatabase(), "ART_PRICES"), 3);
}

// The test does not insert this kind itself: it has to be there already in a company that
// addCompany creates, or the sheet request is refused like NO-KIND below.
constexpr const char* kSeededVectorialKind = "*0doE6ibWHW2S0OY2U3NvK";

TEST(PriceAdjustments, PriceSheetOfAKindWithAndWithoutPrices) {
    RetailWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // Both articles share a size, but only ITEM-1 has a price, and their groups differ so that the
    // group filter can pick one of them.
    execAll(a.MainDatabase(),
            {"INSERT INTO ART_SIZES (UUID, DESCRIPTION, STATUS) VALUES ('SIZE-M', 'M', 'A')",
             "INSERT INTO ART_ITEMS (UUID, DESCRIPTION, STATUS) VALUES ('ITEM-1', 'Remera M', 'A')",
             "INSERT INTO ART_ITEMS (UUID, DESCRIPTION, STATUS) VALUES ('ITEM-2', 'Buzo M', 'A')",
             "INSERT INTO NIBROK_ITEMS (UUID, SIZE_UUID, GROUP_UUID, STATUS) VALUES ('ITEM-1', "
             "'SIZE-M', 'GRP-1', 'A')",
             "INSERT INTO NIBROK_ITEMS (UUID, SIZE_UUID, GROUP_UUID, STATUS) VALUES ('ITEM-2', "
             "'SIZE-M', 'GRP-2', 'A')",
             "INSERT INTO ARTICLE_PRICE_LISTS (UUID, DESCRIPTION, DISCOUNT, STATUS) VALUES "
             "('LIST-1', 'Lista', 10, 'A')",
             "INSERT INTO ART_PRICES (ITEM_UUID, PRICE_LIST_UUID, PRICE) VALUES ('ITEM-1', "
             "'LIST-1', 100)"});
    protocol::TClientServerMessage request =
        command("ITEMS_PRICES_ALL_INFO",
                {{"KIND_UUID", kSeededVectorialKind}, {"PRICE_LIST_UUID", "LIST-1"}});
    request.SetAsFloat("EXCHANGE", 2);
    auto reply = runRequest(world, s, std::move(request));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    protocol::MemTable& rows = reply.Dataset(0);
    // The rows are flattened to text and sorted, so the comparison does not depend on the order of
    // the reply. std::to_string writes six decimals, which the expected texts repeat.
    std::vector<std::string> sheet;
    for (rows.first(); !rows.eof(); rows.next())
        sheet.push_back(protocol::trimWhitespace(rows.asString(rows.fieldIndex("UUID"))) + "|" +
                        rows.asString(rows.fieldIndex("COL_DESC")) + "|" +
                        std::to_string(rows.asFloat(rows.fieldIndex("PRICE"))) + "|" +
                        std::to_string(rows.asFloat(rows.fieldIndex("DISCOUNT"))) + "|" +
                        std::to_string(rows.asFloat(rows.fieldIndex("RESULT"))));
    std::sort(sheet.begin(), sheet.end());
    // For ITEM-1, 100 less the list's 10 percent is 90, and 90 times the exchange of 2 sent in the
    // request is 180. ITEM-2 has no price row and appears with zeros instead of being dropped.
    EXPECT_EQ(sheet, (std::vector<std::string>{"ITEM-1|M|100.000000|90.000000|180.000000",
                                               "ITEM-2|M|0.000000|0.000000|0.000000"}));

    // One group; a kind the company does not have.
    reply = runRequest(world, s,
                       command("ITEMS_PRICES_ALL_INFO", {{"KIND_UUID", kSeededVectorialKind},
                                                         {"PRICE_LIST_UUID", "LIST-1"},
                                                         {"ITEM_GROUP_UUID", "GRP-2"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    reply = runRequest(world, s, command("ITEMS_PRICES_ALL_INFO", {{"KIND_UUID", "NO-KIND"}}));
    EXPECT_EQ(reply.Code, 4);
    // The reply's text is compared in Latin-1, where an accented letter is one byte, so the UTF-8
    // literal has to be converted first.
    EXPECT_EQ(
        reply.GetAsString("ERROR_MSG"),
        "Error en Precios de items:\r" +
            protocol::utf8ToLatin1("No esta asignado ningun tipo de artículo con esa descripción"));
}

}  // namespace
}  // namespace server::retail
