// The commercial commands over real TCP sessions: a ServerProgram on a
// temporary embedded company, frame clients on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/retail/amount_in_words.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/staff/employee_test_support.h"
#include "tests/server/staff/staff_tcp_world.h"

namespace server::retail {
namespace {

using namespace std::chrono_literals;
using server::staff::testing::addStringTable;
using server::staff::testing::call;
using server::staff::testing::connectClient;
using server::staff::testing::request;
using server::staff::testing::StaffTcpWorld;

// Two logged-in clients work on one company, the first doing the writes and the second reading
// some of them back or receiving a push, so those answers come from what the server stored. The
// steps build on each other: the customer of the list is the one whose name and phone the printed
// ticket carries.
TEST(CommerceOverTcp, CataloguesCustomersLayoutsAndPrintDataAnswerLoggedInSessions) {
    StaffTcpWorld world;
    auto first = connectClient(world);
    auto second = connectClient(world);
    ASSERT_TRUE(first && second);
    // Code 8 is the answer before a login, so this call has to come first.
    EXPECT_EQ(call(*first, request("IVA_TIPOS_INFO")).Code, 8);  // not logged in
    for (auto* c : {first.get(), second.get()}) {
        auto reply = call(*c, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "kotar"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }

    // A VAT rate, and the same description again.
    auto add = request("IVA_TIPOS_ADD", {{"DESCRIPTION", "General"}});
    add.SetAsFloat("PERCENT", 21);
    auto reply = call(*first, std::move(add));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The first client made the change and the second is told of it without asking; the push may
    // come later than the first client's reply, hence the wait.
    auto push = second->receive(10s);
    ASSERT_TRUE(push.has_value());
    EXPECT_EQ(push->GetAsString("Server"), "IVA_TIPOS_ADD");
    reply = call(*first, request("IVA_TIPOS_ADD", {{"DESCRIPTION", "General"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Alta de Tipo de IVA 'General':\rYa Existe un Tipo de IVA con esa "
              "descripcion.");

    // A customer with a phone: its row comes back through the list.
    auto customer = request("CLIENTS_ADD", {{"NAME", "Cliente Uno"}, {"CODE", "C1"}});
    customer.SetAsFloat("DISCOUNT", 10);
    // 4444 and 12 are the number and the internal one, which the print data joins as 4444(12).
    addStringTable(customer.Dataset(0), server::staff::testing::kPhoneColumns,
                   {{"", "", "4444", "12", "", "L"}});
    reply = call(*first, std::move(customer));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string uuid = reply.GetAsString("UUID");
    reply = call(*second, request("CLIENTS_INFO", {{"SQL_UUID", uuid}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    EXPECT_EQ(reply.DatasetCount(), 2);

    // A layout item saved and loaded; a ticket of the customer printed and
    // marked as printed.
    auto save = request("SYSTEM_RECEIPT_DESIGN_SAVE", {{"RECEIPT_KIND_UUID", "RK_FA"}});
    addStringTable(save.Dataset(0), {"ITEM_KEY", "ITEM_PROPERTIES", "UUID"},
                   {{"IMPORTE_TOTAL_LETRAS", "x=10;y=20", ""}});
    reply = call(*first, std::move(save));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    reply = call(*second, request("SYSTEM_RECEIPT_DESIGN_LOAD", {{"RECEIPT_KIND_UUID", "RK_FA"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    EXPECT_EQ(reply.Dataset(1).rowCount(), 1u);

    // The ticket is inserted by SQL and tied to the customer just added by its UUID. PRINTED
    // starts as F, so the T read further down shows a change.
    server::core::testing::execAll(
        world.company().MainDatabase(),
        {"INSERT INTO RECEIPT_SALES_TICKETS (UUID, RECEIPT_DATE, NUMBER, DISCOUNT, RAW, TOTAL, "
         "CLIENT_UUID, PRINTED, STATUS) VALUES ('TICKET-1', '2024-03-07', 12, 10, 1000, 1210.5, "
         "'" +
         uuid + "', 'F', 'A')"});
    reply = call(*first, request("SYSTEM_RECEIPT_DESIGN_PRINT",
                                 {{"RECEIPT_KIND_UUID", "RK_FA"}, {"RECEIPT_UUID", "TICKET-1"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Ticket number 12 is padded to eight digits; the discount 10 gains a sign and two decimals,
    // while the total stays 1210.5 without a second decimal.
    EXPECT_EQ(reply.GetAsString("NUMERO_COMPROBANTE"), "0000-00000012");
    EXPECT_EQ(reply.GetAsString("PORCENTAJE_DESCUENTO"), "% 10.00");
    EXPECT_EQ(reply.GetAsString("IMPORTE_TOTAL"), "1210.5");
    // The expected words come from the same function, so this checks that the ticket's total
    // reaches the answer in words, not how the amount is worded.
    EXPECT_EQ(reply.GetAsString("IMPORTE_TOTAL_LETRAS"), AmountInWords(1210.5));
    EXPECT_EQ(reply.GetAsString("CLIENTE_NOMBRE"), "Cliente Uno");
    EXPECT_EQ(reply.GetAsString("CLIENTE_TELEFONO"), "4444(12)");
    reply = call(*first, request("SYSTEM_RECEIPT_DESIGN_MARK_AS_PRINTED",
                                 {{"RECEIPT_KIND_UUID", "RK_FA"}, {"RECEIPT_UUID", "TICKET-1"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(server::core::testing::queryValue(
                  world.company().MainDatabase(),
                  "SELECT PRINTED FROM RECEIPT_SALES_TICKETS WHERE UUID = 'TICKET-1'"),
              "T");
    // The inserted ticket has number 12 but the numbering still answers 1: a row written by SQL
    // does not move it, and neither do printing and marking.
    reply = call(*second, request("NUMBERS_INFO", {{"RECEIPT_KIND_UUID", "RK_FA"}}));
    EXPECT_EQ(reply.GetAsFloat("NUMBER"), 1);
}

// A new company has no node, so no branch to move stock in: a count with
// a difference is refused with what is missing and how to set it, and
// nothing of it is stored; a count without difference moves nothing and
// is stored.
TEST(CommerceOverTcp, AStockCountInACompanyWithoutNodeSaysHowToGiveItOne) {
    StaffTcpWorld world;
    auto client = connectClient(world);
    ASSERT_TRUE(client);
    auto reply = call(*client, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "kotar"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The refusal below depends on the company having no node, so the test stops here if it ever
    // gets one.
    ASSERT_TRUE(world.company().NodeUUID().empty());
    const std::string database = world.company().MainDatabase();
    server::core::testing::execAll(database, {"INSERT INTO ART_ITEMS (UUID, DESCRIPTION, BARCODE, "
                                              "STATUS) VALUES ('ITEM-1', 'Remera', '111', 'A')"});
    // Builds a count of ITEM-1 with one line. ADJUST takes the quantity counted, not the
    // difference: 10 and 7 stand for three missing, 10 and 10 for a count that agrees.
    const auto count = [](const std::string& before, const std::string& counted) {
        auto r = request("ITEMS_STOCK_ADD");
        r.SetAsFloat("RECEIPT_NUMBER", 0);
        r.SetAsDateTime("RECEIPT_DATETIME", protocol::DateTime::fromDate(2026, 12, 1));
        addStringTable(r.Dataset(0), {"UUID", "ITEM_UUID", "STOCK_OLD", "ADJUST"},
                       {{"", "ITEM-1", before, counted}});
        return r;
    };

    reply = call(*client, count("10", "7"));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Alta de ajuste de existencias:\rNo se puede mover el stock: esta empresa "
              "no tiene sucursal, que es la de su nodo local. Elija el nodo de este servidor en "
              "la ventana de nodos con \"Establecer como nodo actual\" y reinicie el servidor.");
    // The adjustment, its detail, the stock and its movements must all be empty, so a refusal that
    // came after the first of these writes would have to undo it.
    for (const char* table :
         {"ART_STOCK_ADJUSTS", "ART_STOCK_ADJUSTS_DETAIL", "ART_STOCK", "ART_STOCK_MOVEMENTS"})
        EXPECT_EQ(server::core::testing::countRows(database, table), 0) << table;

    // The same client goes on after the refusal. With 10 before and 10 counted there is nothing to
    // move, so the missing branch does not matter: the count is stored and the movements stay at
    // zero.
    reply = call(*client, count("10", "10"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(server::core::testing::countRows(database, "ART_STOCK_ADJUSTS"), 1);
    EXPECT_EQ(server::core::testing::countRows(database, "ART_STOCK_MOVEMENTS"), 0);
}

}  // namespace
}  // namespace server::retail
