// Stock adjustment receipts end to end: numbered from the shared counter,
// lines stored in order with their movements in the session's branch, the
// stock rows and branch totals following, and the lists over them.
#include "server/retail/stock_adjustments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/server/retail/retail_test_world.h"

namespace server::retail {
namespace {

using namespace testing;

// Names the columns in the order the inner lists of stockAdd give their values. {"", "ITEM-1",
// "10", "7"} is a line with no key of its own for ITEM-1, counted at 10 before and 7 now, so it
// moves 7 - 10 = -3.
const std::vector<std::string> kLineColumns = {"UUID", "ITEM_UUID", "STOCK_OLD", "ADJUST"};

// Builds one receipt request with its table of lines. The number "0" asks the server to take the
// next one from the counter, while another value is kept as sent. The branch sent differs from the
// session's, so a stored BRANCH-A can only have come from the session.
protocol::TClientServerMessage stockAdd(std::vector<std::vector<std::string>> lines,
                                        std::string number = "0") {
    protocol::TClientServerMessage request =
        command("ITEMS_STOCK_ADD", {{"BRANCH_UUID", "SOME-OTHER-BRANCH"}});
    // std::stod throws on text that does not start with a number, so callers pass numeric text
    // only.
    request.SetAsFloat("RECEIPT_NUMBER", std::stod(number));
    request.SetAsDateTime("RECEIPT_DATETIME", protocol::DateTime::fromDate(2026, 12, 1));
    addStringTable(request.Dataset(0), kLineColumns, lines);
    return request;
}

TEST(StockAdjustments, ReceiptMovesTheSessionBranchStockAndTheTotalFollows) {
    RetailWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // Connected before the first request, because the push of that request is what this second
    // session waits for further down.
    TestSession colleague = world.connect(&a);
    // Only the articles are written, no stock. The figures below therefore build up from nothing
    // and show the movements alone, not the counted quantities.
    execAll(a.MainDatabase(), {"INSERT INTO ART_ITEMS (UUID, DESCRIPTION, BARCODE, STATUS) VALUES "
                               "('ITEM-1', 'Remera', '111', 'A')",
                               "INSERT INTO ART_ITEMS (UUID, DESCRIPTION, BARCODE, STATUS) VALUES "
                               "('ITEM-2', 'Pantalon', '222', 'A')",
                               "INSERT INTO ART_ITEMS (UUID, DESCRIPTION, BARCODE, STATUS) VALUES "
                               "('ITEM-3', 'Media', '333', 'A')"});

    std::vector<protocol::TClientServerMessage> pushes;
    // Three kinds of line: 10 to 7 moves -3, 5 to 5 moves nothing and is dropped, and 0.4 to 4 has
    // its old count stored as 0, so it moves 4.00 and not 3.60.
    auto reply = runRequest(
        world, s,
        stockAdd({{"", "ITEM-1", "10", "7"}, {"", "ITEM-2", "5", "5"}, {"", "ITEM-3", "0.4", "4"}}),
        &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string receipt = reply.GetAsString("UUID");
    // The key is put into later queries and requests, so a wrong one stops the test here.
    ASSERT_EQ(receipt.size(), 22u);
    // The size is asserted first because the next lines index the list.
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_TRUE(pushes[0].GetAsBoolean("STOCK_AFFECTED"));
    ASSERT_GE(pushes[0].DatasetCount(), 1);
    EXPECT_EQ(pushes[0].Dataset(0).rowCount(), 1u);
    ASSERT_TRUE(colleague.connection->waitForFrames(1, kWait));

    // The session's branch replaced the one sent; the first number is 1.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT RECEIPT_NUMBER, TRIM(BRANCH_UUID), RECEIPT_DATETIME, STATUS FROM "
                         "ART_STOCK_ADJUSTS"),
              "1|BRANCH-A|01/12/2026|A");
    // The unchanged count is not stored; the others in order.
    EXPECT_EQ(queryRows(a.MainDatabase(),
                        "SELECT TRIM(ITEM_UUID), STOCK_OLD, ADJUST, ITEM_ORDER FROM "
                        "ART_STOCK_ADJUSTS_DETAIL ORDER BY ITEM_ORDER"),
              (std::vector<std::string>{"ITEM-1|10|7|1", "ITEM-3|0|4|2"}));
    // The stock row holds the sum of the movements: ITEM-1 stands at -3.00 although 7 were
    // counted, since no earlier stock backed the old count of 10.
    EXPECT_EQ(
        queryRows(a.MainDatabase(),
                  "SELECT TRIM(ITEM_UUID), TRIM(BRANCH_UUID), STOCK FROM ART_STOCK ORDER BY 1"),
        (std::vector<std::string>{"ITEM-1|BRANCH-A|-3.00", "ITEM-3|BRANCH-A|4.00"}));
    EXPECT_EQ(queryRows(a.MainDatabase(),
                        "SELECT TRIM(ITEM_UUID), TRIM(BRANCH_UUID), STOCK FROM ART_STOCK_TOTAL "
                        "ORDER BY 1"),
              (std::vector<std::string>{"ITEM-1|BRANCH-A|-3.00", "ITEM-3|BRANCH-A|4.00"}));
    // Each stored line leaves one movement, tied to the receipt by its kind and key. The dropped
    // line of ITEM-2 leaves none, hence 2 and not 3.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT COUNT(*) FROM ART_STOCK_MOVEMENTS WHERE RECEIPT_KIND_UUID = "
                         "'RK_STA' AND RECEIPT_UUID = '" +
                             receipt + "'"),
              "2");

    // A second receipt takes the next number; a number sent is kept and
    // leaves the counter alone.
    reply = runRequest(world, s, stockAdd({{"", "ITEM-1", "-3", "-1"}}));
    // This receipt counts -1 where -3 stood, so it adds 2 to ITEM-1.
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // A receipt without lines is still stored; it moves no stock.
    reply = runRequest(world, s, stockAdd({}, "500"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(queryRows(a.MainDatabase(),
                        "SELECT RECEIPT_NUMBER FROM ART_STOCK_ADJUSTS ORDER BY RECEIPT_NUMBER"),
              (std::vector<std::string>{"1", "2", "500"}));
    // The counter holds the last number handed out, not the next one. It stays at 2 after receipt
    // 500, so a number sent by the client makes no gap in the sequence.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT NUMBER FROM SYSTEM_NUMBERS WHERE RECEIPT_KIND_UUID = 'RK_STA'"),
              "2");
    // -3.00 from the first receipt plus 2 from the second gives -1.00.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT STOCK FROM ART_STOCK_TOTAL WHERE ITEM_UUID = 'ITEM-1'"),
              "-1.00");

    // The stock to count from: the session branch's stock per article.
    reply = runRequest(world, s, command("ITEMS_STOCK_ALL_INFO"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // ITEM-2 has no stock row, yet it is listed: the list starts from the articles, so that one
    // never counted before can be counted too.
    EXPECT_EQ(reply.Dataset(0).rowCount(), 3u);

    // The lines of the first receipt, in order, with the articles.
    reply = runRequest(world, s, command("ITEMS_STOCK_DETAIL_INFO", {{"RECEIPT_UUID", receipt}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("RECEIPT_UUID"), receipt);
    // A reference into the reply, so reply must not be assigned again while the lines are read.
    protocol::MemTable& lines = reply.Dataset(0);
    ASSERT_EQ(lines.rowCount(), 2u);
    // The table is read through a cursor, placed by first() and moved by next(). Media comes
    // straight after Remera because the line of Pantalon was never stored.
    lines.first();
    EXPECT_EQ(lines.asString(lines.fieldIndex("DESCRIPTION")), "Remera");
    lines.next();
    EXPECT_EQ(lines.asString(lines.fieldIndex("DESCRIPTION")), "Media");
}

TEST(StockAdjustments, ALineWithoutAnArticleFailsTheWholeReceipt) {
    RetailWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // The first line names an article and the second only a space, which counts as no article. The
    // second line's failure has to undo what was done for the header and the first line.
    auto reply = runRequest(world, s, stockAdd({{"", "ITEM-1", "1", "2"}, {"", " ", "0", "3"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Alta de ajuste de existencias:\rNo se ha podido generar el movimiento de "
              "stock.");
    // The counter's table is checked as well: it stays empty, so a refused receipt uses up no
    // number.
    for (const char* table : {"ART_STOCK_ADJUSTS", "ART_STOCK_ADJUSTS_DETAIL", "ART_STOCK",
                              "ART_STOCK_TOTAL", "ART_STOCK_MOVEMENTS", "SYSTEM_NUMBERS"})
        EXPECT_EQ(countRows(a.MainDatabase(), table), 0) << table;
}

TEST(StockAdjustments, ListTakesGuardedConditionsOnly) {
    RetailWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // Two receipts without lines, which take numbers 1 and 2; the conditions below refer to those
    // numbers.
    ASSERT_EQ(runRequest(world, s, stockAdd({})).Code, 1);
    ASSERT_EQ(runRequest(world, s, stockAdd({})).Code, 1);
    struct Case {
        const char* where;
        int code;
        size_t rows;
    };
    // An empty or blank condition means no condition. The last three are refused before they can
    // run: one closes the surrounding parenthesis and opens another, one adds a second statement,
    // one nests a SELECT.
    const Case cases[] = {
        {"", 1, 2},
        {"   ", 1, 2},
        {"A.RECEIPT_NUMBER = 2", 1, 1},
        {"B.NAME IS NULL AND A.RECEIPT_NUMBER IN (1, 2)", 1, 2},
        {"1=1) OR (1=1", 4, 0},
        {"A.RECEIPT_NUMBER = 1; DELETE FROM ART_STOCK_ADJUSTS", 4, 0},
        {"A.RECEIPT_NUMBER = (SELECT MAX(NUMBER) FROM SYSTEM_NUMBERS)", 4, 0},
    };
    for (const Case& c : cases) {
        auto reply = runRequest(world, s, command("ITEMS_STOCK_INFO", {{"WHERE", c.where}}));
        ASSERT_EQ(reply.Code, c.code) << c.where << " " << reply.GetAsString("ERROR_MSG");
        // Rows are compared for accepted conditions only; the 0 in the refused cases is a filler.
        if (c.code == 1) EXPECT_EQ(reply.Dataset(0).rowCount(), c.rows) << c.where;
    }
    // Both receipts are still there, so the DELETE behind the semicolon did not run.
    EXPECT_EQ(countRows(a.MainDatabase(), "ART_STOCK_ADJUSTS"), 2);
}

// Sent as KIND_UUID. The test inserts sizes, articles and movements but no kind, so this key has
// to belong to one already known to the server.
constexpr const char* kSeededVectorialKind = "*0doE6ibWHW2S0OY2U3NvK";

TEST(StockAdjustments, GroupStockCountsTheSessionBranchOnly) {
    RetailWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // ITEM-M has 3 without an allotment and 2 in allotment L1, both in the session's branch, and
    // 50 in BRANCH-B. ITEM-L has no movement at all. The expected figures are 3 + 2 = 5 and 0, not
    // 55.
    execAll(a.MainDatabase(),
            {"INSERT INTO ART_SIZES (UUID, DESCRIPTION, STATUS) VALUES ('SIZE-M', 'M', 'A')",
             "INSERT INTO ART_SIZES (UUID, DESCRIPTION, STATUS) VALUES ('SIZE-L', 'L', 'A')",
             "INSERT INTO ART_ITEMS (UUID, DESCRIPTION, STATUS) VALUES ('ITEM-M', 'Remera M', 'A')",
             "INSERT INTO ART_ITEMS (UUID, DESCRIPTION, STATUS) VALUES ('ITEM-L', 'Remera L', 'A')",
             "INSERT INTO NIBROK_ITEMS (UUID, SIZE_UUID, GROUP_UUID, STATUS) VALUES ('ITEM-M', "
             "'SIZE-M', 'GRP-1', 'A')",
             "INSERT INTO NIBROK_ITEMS (UUID, SIZE_UUID, GROUP_UUID, STATUS) VALUES ('ITEM-L', "
             "'SIZE-L', 'GRP-1', 'A')",
             "INSERT INTO ART_STOCK_MOVEMENTS (UUID, ITEM_UUID, BRANCH_UUID, ALLOTMENT, QUANTITY) "
             "VALUES ('M1', 'ITEM-M', 'BRANCH-A', '', 3)",
             "INSERT INTO ART_STOCK_MOVEMENTS (UUID, ITEM_UUID, BRANCH_UUID, ALLOTMENT, QUANTITY) "
             "VALUES ('M2', 'ITEM-M', 'BRANCH-A', 'L1', 2)",
             "INSERT INTO ART_STOCK_MOVEMENTS (UUID, ITEM_UUID, BRANCH_UUID, ALLOTMENT, QUANTITY) "
             "VALUES ('M3', 'ITEM-M', 'BRANCH-B', '', 50)"});
    auto reply =
        runRequest(world, s,
                   command("ITEMS_GROUPS_STOCK_ALL_INFO",
                           {{"KIND_UUID", kSeededVectorialKind}, {"GROUP_UUID", "GRP-1"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    protocol::MemTable& rows = reply.Dataset(0);
    std::vector<std::string> stock;
    // std::to_string writes six decimals, which is why the expected texts end in .000000.
    for (rows.first(); !rows.eof(); rows.next())
        stock.push_back(rows.asString(rows.fieldIndex("COL_DESC")) + "|" +
                        std::to_string(rows.asFloat(rows.fieldIndex("STOCK"))));
    // Sorted here so that the check does not depend on the order in which the server lists the
    // sizes.
    std::sort(stock.begin(), stock.end());
    EXPECT_EQ(stock, (std::vector<std::string>{"L|0.000000", "M|5.000000"}));
}

}  // namespace
}  // namespace server::retail
