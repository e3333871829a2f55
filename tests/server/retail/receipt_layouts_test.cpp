// Receipt layouts: load with the rates and currencies, save (keys looked up
// as stored), export, a failed save that keeps nothing, and the printed
// mark.
#include "server/retail/receipt_layouts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/ascii.h"
#include "server/core/context/company_security.h"
#include "tests/server/retail/commerce_test_world.h"

namespace server::retail {
namespace {

using namespace testing;

// Sends the layout commands as whole requests and compares the replies with the rows left in
// SYSTEM_RECEIPTS_DESIGN. saveRequest builds the request that save and export share, with the
// items in the first dataset and the keys to delete in the second, and storedItems reads the
// result back as text. The load test adds rates, currencies and a user to see what is offered
// beside the items. The last test leaves layouts aside and checks how printing a receipt is
// recorded and announced to a colleague.
const std::vector<std::string> kItemColumns = {"ITEM_KEY", "ITEM_PROPERTIES", "UUID"};

// Each item row gives key, properties and UUID, in the order of kItemColumns. The tests leave the
// UUID empty, so a stored item can only be found by its key. Without deletions the second dataset
// still has its column, but no rows.
protocol::TClientServerMessage saveRequest(
    const std::string& commandName, const std::string& kind,
    const std::vector<std::vector<std::string>>& items,
    const std::vector<std::vector<std::string>>& deleted = {}) {
    auto r = command(commandName, {{"RECEIPT_KIND_UUID", kind}});
    addStringTable(r.Dataset(0), kItemColumns, items);
    addStringTable(r.Dataset(1), {"UUID"}, deleted);
    return r;
}

// Rows come back as KIND|KEY|PROPERTIES sorted by key, so the expected lists below have to be in
// key order. Only the kind is trimmed, so padding left on a key or its properties would show.
std::vector<std::string> storedItems(server::core::TCompanyStructure& company) {
    return queryRows(company.MainDatabase(),
                     "SELECT TRIM(RECEIPT_KIND_UUID), ITEM_KEY, ITEM_PROPERTIES FROM "
                     "SYSTEM_RECEIPTS_DESIGN ORDER BY ITEM_KEY");
}

TEST(ReceiptLayouts, SaveLooksKeysUpAsStoredAndLoadOffersRatesAndCurrencies) {
    CommerceWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    const std::string longKey(60, 'K');
    const std::string longProperties(130, 'p');

    // The same key twice in one request: inserted, then changed. A key longer
    // than its column is stored cut, and found again by its cut form.
    for (int round = 0; round < 2; ++round) {
        auto reply = runRequest(
            world, s,
            saveRequest(
                "SYSTEM_RECEIPT_DESIGN_SAVE", " RK_FA ",
                {{"FECHA", "x=1", ""}, {" FECHA ", "x=2", ""}, {longKey, longProperties, ""}}));
        // The second round sends the same request again, and the list checked after it still has
        // two items: nothing is inserted twice.
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }
    // " FECHA " finds the FECHA inserted just before it, so x=2 replaces x=1. The 60 letters of
    // the long key are stored as 50 and its 130 letters of properties as 100.
    EXPECT_EQ(storedItems(a),
              (std::vector<std::string>{"RK_FA|FECHA|x=2", "RK_FA|" + std::string(50, 'K') + "|" +
                                                               std::string(100, 'p')}));

    // T27 and EURO have status D and must not be offered, which leaves two rates and two
    // currencies.
    seed(a, {"INSERT INTO IVA_TIPOS (UUID, DESCRIPTION, PERCENT, STATUS) VALUES ('T21', "
             "'General', 21, 'A')",
             "INSERT INTO IVA_TIPOS (UUID, DESCRIPTION, PERCENT, STATUS) VALUES ('T10', "
             "'Reducido', 10.5, 'A')",
             "INSERT INTO IVA_TIPOS (UUID, DESCRIPTION, PERCENT, STATUS) VALUES ('T27', 'Viejo', "
             "27, 'D')",
             "INSERT INTO CURRENCY_TYPES (UUID, DESCRIPTION, STATUS) VALUES ('PESO', 'Pesos', "
             "'A')",
             "INSERT INTO CURRENCY_TYPES (UUID, DESCRIPTION, STATUS) VALUES ('DOLAR', "
             "'Dolares', 'A')",
             "INSERT INTO CURRENCY_TYPES (UUID, DESCRIPTION, STATUS) VALUES ('EURO', 'Euros', "
             "'D')"});
    // The user's default currency is left out of the list.
    auto user = std::make_shared<server::core::TSecurityUser>("USR_ADMIN", "ADMIN", "Admin");
    user->DefaultCurrencyType = "PESO";
    // The user has to be on the session before the load, because the default currency is taken
    // from there. With PESO left out, DOLAR is the only currency that remains.
    s.session->SetUser(user);

    auto reply = runRequest(
        world, s, command("SYSTEM_RECEIPT_DESIGN_LOAD", {{"RECEIPT_KIND_UUID", "RK_FA"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The datasets come in a fixed order: items, rates, currencies.
    ASSERT_EQ(reply.DatasetCount(), 3);
    EXPECT_EQ(reply.Dataset(0).rowCount(), 2u);
    protocol::MemTable& rates = reply.Dataset(1);
    ASSERT_EQ(rates.rowCount(), 2u);
    rates.first();
    // The 10.5 rate comes first although the 21 was inserted before it.
    EXPECT_EQ(rates.asFloat(rates.fieldIndex("PERCENT")), 10.5);
    protocol::MemTable& currencies = reply.Dataset(2);
    ASSERT_EQ(currencies.rowCount(), 1u);
    currencies.first();
    EXPECT_EQ(currencies.asString(currencies.fieldIndex("DESCRIPTION")), "Dolares");

    // A kind made only of spaces is refused as a missing one.
    reply =
        runRequest(world, s, command("SYSTEM_RECEIPT_DESIGN_LOAD", {{"RECEIPT_KIND_UUID", "  "}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server SYSTEM_RECEIPT_DESIGN_LOAD Error:\rNo se encuentra el tipo del "
              "comprobante.");
    // This command succeeds without a kind and returns no dataset.
    reply = runRequest(world, s, command("SYSTEM_RECEIPT_DESIGN_INFO"));
    EXPECT_EQ(reply.Code, 1);
    EXPECT_EQ(reply.DatasetCount(), 0);
}

TEST(ReceiptLayouts, ExportAnswersTheItemsBeforeAndAFailedSaveKeepsNothing) {
    CommerceWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    auto reply = runRequest(world, s,
                            saveRequest("SYSTEM_RECEIPT_DESIGN_SAVE", "RK_REM",
                                        {{"FECHA", "a", ""}, {"TOTAL", "b", ""}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The items were sent without a UUID, so the key needed for the deletion has to be read back
    // from the table.
    const std::string totalUuid = protocol::trimSpaces(queryValue(
        a.MainDatabase(), "SELECT UUID FROM SYSTEM_RECEIPTS_DESIGN WHERE ITEM_KEY = 'TOTAL'"));

    // Export: the items as they were, then the changes applied.
    std::vector<protocol::TClientServerMessage> pushes;
    reply = runRequest(
        world, s,
        saveRequest("SYSTEM_RECEIPT_DESIGN_EXPORT", "RK_REM", {{"NOTAS", "c", ""}}, {{totalUuid}}),
        &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 2u);
    // One request did both changes: TOTAL is gone by its key and NOTAS is new, while FECHA, not
    // named in the request, stays as it was.
    EXPECT_EQ(storedItems(a), (std::vector<std::string>{"RK_REM|FECHA|a", "RK_REM|NOTAS|c"}));
    EXPECT_GE(countRows(a.LogDatabase(), "MESSAGE_LOG"), 2);

    // A save whose items cannot be read fails, and its deletion is undone.
    auto broken = command("SYSTEM_RECEIPT_DESIGN_SAVE", {{"RECEIPT_KIND_UUID", "RK_REM"}});
    // The column is called KEY instead of ITEM_KEY, which is what makes the items unreadable. The
    // deletion table beside it is well formed, so its row could be deleted.
    addStringTable(broken.Dataset(0), {"KEY"}, {{"FECHA"}});
    addStringTable(broken.Dataset(1), {"UUID"},
                   {{protocol::trimSpaces(queryValue(
                       a.MainDatabase(),
                       "SELECT UUID FROM SYSTEM_RECEIPTS_DESIGN WHERE ITEM_KEY = 'NOTAS'"))}});
    reply = runRequest(world, s, std::move(broken));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_NE(reply.GetAsString("ERROR_MSG").find("Error al grabar datos."), std::string::npos);
    // NOTAS was named for deletion and is still stored, so deletions and items stand or fall
    // together.
    EXPECT_EQ(storedItems(a), (std::vector<std::string>{"RK_REM|FECHA|a", "RK_REM|NOTAS|c"}));
}

TEST(ReceiptLayouts, MarkAsPrintedStampsTheReceiptOfItsKindsTable) {
    CommerceWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // The second session belongs to the same company and has to be connected before the request,
    // as it is the one expected to get the push.
    TestSession colleague = world.connect(&a);
    // PRINTED starts as F, so the T read later can only come from the request.
    seed(a, {"INSERT INTO RECEIPT_SALES_CREDITS (UUID, NUMBER, PRINTED, STATUS) VALUES ('NC1', "
             "7, 'F', 'A')"});

    std::vector<protocol::TClientServerMessage> pushes;
    auto reply = runRequest(world, s,
                            command("SYSTEM_RECEIPT_DESIGN_MARK_AS_PRINTED",
                                    {{"RECEIPT_KIND_UUID", "RK_NB"}, {"RECEIPT_UUID", "NC1"}}),
                            &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // One push is expected, and it names the receipt.
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].GetAsString("RECEIPT_UUID"), "NC1");
    ASSERT_TRUE(colleague.connection->waitForFrames(1, kWait));
    // The kind RK_NB led to the credit notes table, and the row also records which session marked
    // it.
    EXPECT_EQ(
        queryValue(a.MainDatabase(), "SELECT PRINTED, CHANGE_SESSION FROM RECEIPT_SALES_CREDITS"),
        "T|" + s.session->SessionID());

    struct Refused {
        std::string kind, receipt, text;
    };
    // The first two cases have a kind with a table but no such receipt in it: NC1 is a credit note
    // and is not found under RK_FA. The last two have a kind that is not recognized, and the text
    // after the semicolon makes the whole value an unknown kind. The two messages keep these
    // situations apart.
    for (const Refused& c : std::vector<Refused>{
             {"RK_NB", "NONE", "No se ha encontrado el Comprobante."},
             {"RK_FA", "NC1", "No se ha encontrado el Comprobante."},
             {"RK_TK", "NC1", "No se encuentra el tipo del comprobante."},
             {"RK_NB; DROP TABLE X", "NC1", "No se encuentra el tipo del comprobante."}}) {
        reply = runRequest(world, s,
                           command("SYSTEM_RECEIPT_DESIGN_MARK_AS_PRINTED",
                                   {{"RECEIPT_KIND_UUID", c.kind}, {"RECEIPT_UUID", c.receipt}}));
        EXPECT_EQ(reply.Code, 4) << c.kind;
        EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
                  "Server SYSTEM_RECEIPT_DESIGN_MARK_AS_PRINTED Error:\r" + c.text);
    }
}

}  // namespace
}  // namespace server::retail
