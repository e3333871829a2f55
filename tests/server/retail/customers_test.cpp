// Customers: person, contacts, customer row and accounts written in one
// transaction; a refusal anywhere keeps none of them; list, search,
// update, delete and the replay of a deleted customer.
#include "server/retail/customers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/ascii.h"
#include "tests/server/retail/commerce_test_world.h"

namespace server::retail {
namespace {

using namespace testing;
using server::staff::testing::kAddressColumns;
using server::staff::testing::kPhoneColumns;

// Seeds the rows a customer refers to, the referenced one first: condition PC1 belongs to group
// PG1, which uses list LP1. The recharge 12.5 and the discount 5 come back at the end of the add
// test through that chain. It has to run before a customerRequest message is sent, as that names
// PC1, INSC and P_VENDOR.
void seedTerms(server::core::TCompanyStructure& company) {
    seed(company,
         {"INSERT INTO ARTICLE_PRICE_LISTS (UUID, DESCRIPTION, DISCOUNT, STATUS) VALUES ('LP1', "
          "'Lista 1', 5, 'A')",
          "INSERT INTO PAYMENT_CONDITIONS_GROUPS (UUID, RECHARGE, ARTICLE_PRICE_LIST_UUID, "
          "STATUS) VALUES ('PG1', 12.5, 'LP1', 'A')",
          "INSERT INTO PAYMENT_CONDITIONS (UUID, DESCRIPTION, PAYMENT_CONDITIONS_GROUP_UUID, "
          "STATUS) VALUES ('PC1', 'Cuenta corriente', 'PG1', 'A')",
          "INSERT INTO IVA_CONDITIONS (UUID, CODE, DESCRIPTION) VALUES ('INSC', 'INSC', "
          "'Responsable inscripto')",
          "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('P_VENDOR', 'Vendedor', 'V1')"});
}

// A customer request with a phone, an address and an observation.
protocol::TClientServerMessage customerRequest(const std::string& commandName,
                                               const std::string& name, const std::string& code,
                                               double discount, const std::string& uuid = "") {
    auto r = command(commandName, {{"NAME", name},
                                   {"CODE", code},
                                   {"IVA_CONDITION", "INSC"},
                                   {"IDENTIFICATION_KIND_UUID", "CUIT"},
                                   {"IDENTIFICATION_KIND_VALUE", "20-12345678-6"},
                                   {"PAYMENT_CONDITION_UUID", "PC1"},
                                   {"VENDOR_UUID", "P_VENDOR"}});
    // An add sent without UUID gets one from the server, which answers it; an update or a replay
    // names the customer it is for.
    if (!uuid.empty()) r.SetAsString("UUID", uuid);
    r.SetAsInteger("BRANCH", 2);
    r.SetAsFloat("DISCOUNT", discount);
    // The observation text travels in stream 0 and not as a field; the add test finds it in
    // PERSONS.OBSERVATION.
    r.SetAsInteger("OBSERVATIONS", 0);
    r.Stream(0).write(std::string_view("Paga los viernes"));
    addStringTable(r.Dataset(0), kPhoneColumns, {{"", "", "4444", "12", "", "L"}});
    addStringTable(r.Dataset(1), kAddressColumns,
                   {{"", "", "", "", "Argentina", "", "Buenos Aires", "", "Moron", "", "Castelar",
                     "", "Rivadavia", "1234", "", "1712", "L"}});
    return r;
}

// A missing column gives a text that no expected value here equals, so the check fails with a
// readable message instead of reading a field with a negative index. Trimming drops the padding a
// value may carry.
std::string field(protocol::MemTable& t, std::string_view name) {
    const int f = t.fieldIndex(name);
    return f < 0 ? "<no field>" : protocol::trimSpaces(t.asString(f));
}

// Row counts of the five tables an add writes to, kept as the text queryValue returns. The
// defaulted == compares them all, so a leftover in one table is enough to make two snapshots
// differ.
struct Counts {
    std::string persons, phones, addresses, accounts, customers;
    bool operator==(const Counts&) const = default;
};

Counts counts(server::core::TCompanyStructure& c) {
    auto n = [&](std::string_view table) {
        return queryValue(c.MainDatabase(), "SELECT COUNT(*) FROM " + std::string(table));
    };
    return {n("PERSONS"), n("PERSON_PHONE"), n("PERSON_ADDRESS"), n("ACCOUNTS"), n("CLIENTS")};
}

// First an add that must write all its parts, then refused adds that must leave the counts as they
// were after the first, then the list. The order matters: the duplicate code is refused because
// the first customer already holds C1.
TEST(Customers, AddWritesPersonContactsCustomerAndAccountsOrNothing) {
    CommerceWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    seedTerms(a);
    const Counts before = counts(a);

    std::vector<protocol::TClientServerMessage> pushes;
    auto reply =
        runRequest(world, s, customerRequest("CLIENTS_ADD", "Cliente Uno", "C1", 7.5), &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string uuid = reply.GetAsString("UUID");
    ASSERT_EQ(uuid.size(), 22u);
    // One customer exists, so no filter is needed. Name, code and observation come from PERSONS,
    // the rest from CLIENTS, and the two rows share one UUID. The discount 7.5 reads back as 7.50.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT B.NAME, B.CODE, B.OBSERVATION, A.BRANCH, A.DISCOUNT, A.STATUS, "
                         "A.CHANGE_SESSION FROM CLIENTS A JOIN PERSONS B ON B.UUID = A.UUID"),
              "Cliente Uno|C1|Paga los viernes|2|7.50|A|" + s.session->SessionID());
    // The request says nothing of accounts: the add opens these five itself, with balance zero.
    // Sorting by the first column fixes their order.
    EXPECT_EQ(queryRows(a.MainDatabase(),
                        "SELECT TRIM(ACCOUNT_KIND), DESCRIPTION, BALANCE FROM ACCOUNTS WHERE "
                        "ACCOUNT_UUID = '" +
                            uuid + "' ORDER BY 1"),
              (std::vector<std::string>{"CHEQUES|Cheques|0.0000", "COUPONS|Cupones|0.0000",
                                        "CTACTE|Cta. Cte.|0.0000", "DOCUMENTS|Documentos|0.0000",
                                        "NOIMPUTED|Cta. No imputado|0.0000"}));
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT NUMBER, INTERNAL FROM PERSON_PHONE WHERE "
                         "PERSON_UUID = '" +
                             uuid + "'"),
              "4444|12");
    ASSERT_EQ(pushes.size(), 1u);
    protocol::MemTable& pushed = pushes[0].Dataset(0);
    ASSERT_EQ(pushed.rowCount(), 1u);
    pushed.first();
    EXPECT_EQ(field(pushed, "NAME"), "Cliente Uno");
    // The request carried the UUIDs PC1, P_VENDOR and INSC; the push has their descriptions, so a
    // client can show the row without asking again.
    EXPECT_EQ(field(pushed, "PAYMENT_CONDITION_DESC"), "Cuenta corriente");
    EXPECT_EQ(field(pushed, "VENDOR_NAME"), "Vendedor");
    EXPECT_EQ(field(pushed, "IVA_CONDITION_DESC"), "Responsable inscripto");
    EXPECT_EQ(field(pushed, "IDENTIFICATION_KIND_MASK"), "00-00000000-0");
    const Counts added = counts(a);

    // Refusals before, inside and after the person saver: nothing of the
    // request is kept (person, phone, address, customer, accounts).
    struct Refused {
        std::string name, code;
        double discount;
        std::string text;
    };
    // C2 is free, so the second case gets past the check that stops the first; a repeated C1 there
    // would hide the late failure.
    for (const Refused& c :
         std::vector<Refused>{{"Otro", "C1", 1,
                               "Error en Alta de Cliente 'Otro':\rYa existe una persona con ese "
                               "codigo."},
                              // The customer row overflows its discount column after the
                              // person, its phones and its address were written.
                              {"Otro", "C2", 1e12, ""}}) {
        reply = runRequest(world, s, customerRequest("CLIENTS_ADD", c.name, c.code, c.discount));
        EXPECT_EQ(reply.Code, 4) << c.code;
        if (!c.text.empty()) EXPECT_EQ(reply.GetAsString("ERROR_MSG"), c.text);
        EXPECT_EQ(counts(a), added) << c.code;
    }
    // If the good add had changed no count, the comparisons above would prove nothing.
    EXPECT_FALSE(added == before);

    // The list with its payment-condition detail; the NOIMPUTED balance is
    // shown negated.
    seed(a, {"UPDATE ACCOUNTS SET BALANCE = 150 WHERE ACCOUNT_KIND = 'NOIMPUTED'"});
    reply = runRequest(world, s, command("CLIENTS_INFO", {{"SQL_UUID", uuid}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    ASSERT_EQ(reply.DatasetCount(), 2);
    protocol::MemTable& rows = reply.Dataset(0);
    ASSERT_EQ(rows.rowCount(), 1u);
    EXPECT_EQ(rows.asFloat(rows.fieldIndex("BALANCE_NOIMPUTED")), -150);
    EXPECT_EQ(rows.asFloat(rows.fieldIndex("BALANCE_CTACTE")), 0);
    protocol::MemTable& terms = reply.Dataset(1);
    ASSERT_EQ(terms.rowCount(), 1u);
    EXPECT_EQ(field(terms, "PAYMENT_CONDITIONS_GROUP_RECH"), "12.5");
    EXPECT_EQ(field(terms, "ARTICLE_PRICE_LIST_DISC"), "5");
}

// One customer goes through its whole life, and the parts build on each other: the delete checks
// expect the five accounts of the add, and the replay takes up the row the delete retired.
TEST(Customers, ListSearchUpdateDeleteAndReplay) {
    CommerceWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    seedTerms(a);
    auto reply = runRequest(world, s, customerRequest("CLIENTS_ADD", "Cliente Uno", "C1", 0));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string uuid = reply.GetAsString("UUID");
    // A person seed without customer row is no customer.
    seed(a, {"INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('P_OTHER', 'Cliente Dos', 'C9')"});

    struct InfoCase {
        std::string where;
        size_t rows;
        int code;
    };
    // Persons Cliente Uno and Cliente Dos both match the LIKE, but one row is right because the
    // second has no customer row. Branch 3 finds nothing, as the request writes 2. A second
    // statement or a subquery in the condition is refused with code 4.
    for (const InfoCase& c :
         std::vector<InfoCase>{{"", 1, 1},
                               {"B.NAME LIKE 'Cliente%'", 1, 1},
                               {"A.BRANCH = 3", 0, 1},
                               {"B.NAME = 'x' OR 1=1; DELETE FROM CLIENTS", 0, 4},
                               {"(SELECT COUNT(*) FROM USERS) > 0", 0, 4}}) {
        reply = runRequest(world, s, command("CLIENTS_INFO", {{"WHERE", c.where}}));
        EXPECT_EQ(reply.Code, c.code) << c.where;
        if (c.code == 1) EXPECT_EQ(reply.Dataset(0).rowCount(), c.rows) << c.where;
    }

    // The customer is found by part of the name in another case, by code and by identification
    // number.
    for (const char* text : {"uno", "C1", "20-12345678-6"}) {
        reply = runRequest(world, s, command("CLIENTS_SEARCH", {{"FIND_TEXT", text}}));
        ASSERT_EQ(reply.Code, 1) << text << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(reply.GetAsString("FIND_UUID"), uuid) << text;
        EXPECT_EQ(reply.Dataset(1).rowCount(), 1u) << text;
    }
    // Dos matches the name of P_OTHER, a person who is no customer, so the search must fail.
    reply = runRequest(world, s, command("CLIENTS_SEARCH", {{"FIND_TEXT", "Dos"}}));
    EXPECT_EQ(reply.Code, 4);

    reply =
        runRequest(world, s, customerRequest("CLIENTS_UPDATE", "Cliente Uno SA", "C1", 3, uuid));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT DISCOUNT FROM CLIENTS"), "3.00");
    // Still the five accounts of the add: an update must not open them again.
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT COUNT(*) FROM ACCOUNTS"), "5");
    // A person that is no customer: refused, and the person saver's write
    // is undone.
    reply =
        runRequest(world, s, customerRequest("CLIENTS_UPDATE", "Nuevo", "C7", 0, "P_NEW_PERSON"));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Modificacion de Cliente 'Nuevo':\rNo se ha podido modificar el Cliente.");
    // The person is looked for by the request's own code; a row here would mean the saver's write
    // outlived the refusal.
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT COUNT(*) FROM PERSONS WHERE CODE = 'C7'"), "0");

    // Deleted: gone from list and search; person and accounts stay.
    reply = runRequest(world, s, command("CLIENTS_DELETE", {{"UUID", uuid}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    reply = runRequest(world, s, command("CLIENTS_INFO"));
    EXPECT_EQ(reply.Dataset(0).rowCount(), 0u);
    reply = runRequest(world, s, command("CLIENTS_SEARCH", {{"FIND_TEXT", "C1"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT COUNT(*) FROM ACCOUNTS"), "5");
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT COUNT(*) FROM PERSONS WHERE CODE = 'C1'"), "1");
    reply = runRequest(world, s, command("CLIENTS_DELETE", {{"UUID", "NONE"}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server CLIENTS_DELETE Error:\rNo se ha podido eliminar el Cliente.");

    // A replayed add of the deleted customer (its own stamps, no session)
    // takes the row up again.
    auto replay = customerRequest("CLIENTS_ADD", "Cliente Uno SA", "C1", 4, uuid);
    // The stamps come with the message because no session can supply them here. A recognisable
    // value lets the final check tell that the message's stamp was stored and not the ID of the
    // test's own session.
    replay.SetAsString("CHANGE_SESSION", "REPLAYED-SESSION-00001");
    replay.SetAsDateTime("CHANGE_TIMESTAMP", protocol::DateTime::fromDate(2024, 1, 2));
    replay.SetAsString("STATUS", "A");
    protocol::TClientServerMessage replayReply;
    // Runs in the engine for company A directly. The UUID is the deleted customer's, so the add
    // meets an existing row and has to make it active again.
    ASSERT_TRUE(world.engine().ExecuteSync(replay, &replayReply, a))
        << replayReply.GetAsString("ERROR_MSG");
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT STATUS, DISCOUNT, CHANGE_SESSION FROM CLIENTS"),
              "A|4.00|REPLAYED-SESSION-00001");
    // The accounts outlived the delete, so a replay that opened a new set would give ten.
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT COUNT(*) FROM ACCOUNTS"), "5");
}

}  // namespace
}  // namespace server::retail
