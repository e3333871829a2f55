// SECURITY_ITEMS_UPDATE: new items are inserted, stored ones updated, and a
// renamed item keeps its children and its access values; the item tree in
// memory follows after the commit.
#include "server/security/security_items.h"

#include <gtest/gtest.h>

#include "tests/server/security/accounts_world.h"

namespace server::accounts {
namespace {

using namespace testing;

const std::vector<std::string> kItemFields = {
    "OLD_UUID", "UUID", "ID", "DESCRIPTION", "DEPENDS_ON_ITEM_UUID", "KIND_UUID", "ON_SYSTEM"};

TEST(SecurityItems, ARenamedItemKeepsItsChildrenAndItsValues) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    exec(a,
         "INSERT INTO SECURITY_ITEMS (UUID, ID, DESCRIPTION, DEPENDS_ON_ITEM_UUID, ON_SYSTEM, "
         "KIND_UUID) VALUES ('SI_VIEJO', 6000, 'VIEJO', NULL, 'P', 'SK_MODULE')");
    exec(a,
         "INSERT INTO SECURITY_ITEMS (UUID, ID, DESCRIPTION, DEPENDS_ON_ITEM_UUID, ON_SYSTEM, "
         "KIND_UUID) VALUES ('SI_HIJO', 6001, 'HIJO', 'SI_VIEJO', 'P', 'SK_MODULE')");
    storeValues(a, "G", "GRP_ADMINS", {{"SI_VIEJO", "SK_BROWSE", "G"}});
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    ASSERT_NE(a.Security().FindGroup("GRP_ADMINS"), nullptr);
    ASSERT_NE(a.Security().FindGroup("GRP_ADMINS")->FindTask("SI_HIJO"), nullptr);

    // The parent renamed (its child not sent), and a new item.
    auto request = command("SECURITY_ITEMS_UPDATE");
    fillTable(request.Dataset(0), kItemFields,
              {{"SI_VIEJO", "SI_NUEVO", "6000", "NUEVO", "", "SK_MODULE", "P"},
               {"", "SI_AGREGADO", "6002", "AGREGADO", "SI_VIEJO", "SK_MODULE", "FP"}});
    auto reply = runRequest(world, admin, std::move(request));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");

    EXPECT_EQ(
        queryValue(a.MainDatabase(),
                   "SELECT TRIM(UUID), TRIM(DESCRIPTION) FROM SECURITY_ITEMS WHERE ID = 6000"),
        "SI_NUEVO|NUEVO");
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT COUNT(*) FROM SECURITY_ITEMS WHERE UUID = 'SI_VIEJO' OR "
                         "DEPENDS_ON_ITEM_UUID = 'SI_VIEJO'"),
              "0");
    // The child follows; so does the new item that named the old key.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT TRIM(DEPENDS_ON_ITEM_UUID) FROM SECURITY_ITEMS WHERE UUID = "
                         "'SI_HIJO'"),
              "SI_NUEVO");
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT TRIM(DEPENDS_ON_ITEM_UUID) FROM SECURITY_ITEMS WHERE UUID = "
                         "'SI_AGREGADO'"),
              "SI_NUEVO");
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT COUNT(*) FROM SECURITY_ACCESS WHERE SECURITY_ITEM_UUID = "
                         "'SI_NUEVO'"),
              "1");
    // The tree in memory has the new keys.
    server::core::TGroup* admins = a.Security().FindGroup("GRP_ADMINS");
    ASSERT_NE(admins, nullptr);
    server::core::TSecurityTask* renamed = admins->FindTask("SI_NUEVO");
    ASSERT_NE(renamed, nullptr);
    EXPECT_NE(renamed->Find("SI_HIJO"), nullptr);
    EXPECT_NE(renamed->Find("SI_AGREGADO"), nullptr);
    EXPECT_EQ(admins->FindTask("SI_VIEJO"), nullptr);
}

}  // namespace
}  // namespace server::accounts
