// The payroll-export settings: every active row gets the new connection
// text, an empty one stores NULL, a table without an active row refuses
// with its text, INFO lists deleted rows too, and the journal records the
// requesting session whatever stamps the request carried.
#include "server/staff/payroll_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/latin1.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace testing;
using server::core::testing::execAll;
using server::core::testing::queryRows;
using server::core::testing::queryValue;

// Follows the settings table through a normal update, an update with an empty text, a listing and
// a refusal. Each step starts from the rows the one before it left, and the last step deletes them
// all to reach the case without an active row.
TEST(PayrollSettings, EveryActiveRowCarriesTheSetting) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // Together with the DEFAULT row already in the table, this gives two active rows and one
    // deleted one.
    execAll(a.MainDatabase(),
            {"INSERT INTO SUELDOS_CONFIG (UUID, BASE, STATUS) VALUES ('SEGUNDA', 'X:Y', 'A')",
             "INSERT INTO SUELDOS_CONFIG (UUID, BASE, STATUS) VALUES ('BORRADA', 'VIEJA:Z', 'D')"});

    // The apostrophe checks that the text reaches the table unchanged, and the sent CHANGE_SESSION
    // is a false one that the journal must not keep.
    auto reply = runRequest(world, s,
                            command("SUELDOS_CONFIG_UPDATE", {{"BASE", "NOMINA:/srv/it's.fdb"},
                                                              {"CHANGE_SESSION", "FORJADA"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // BORRADA keeps its old text because its status is 'D'; COALESCE would make a NULL visible as
    // "<null>".
    EXPECT_EQ(queryRows(a.MainDatabase(),
                        "SELECT TRIM(UUID) || '|' || COALESCE(BASE, '<null>') FROM "
                        "SUELDOS_CONFIG ORDER BY UUID"),
              (std::vector<std::string>{"BORRADA|VIEJA:Z", "DEFAULT|NOMINA:/srv/it's.fdb",
                                        "SEGUNDA|NOMINA:/srv/it's.fdb"}));
    // The query has no WHERE, so it has to run while the first update is the only journaled
    // request.
    const auto journaled = server::core::testing::journaledRequest(
        a.LogDatabase(), queryValue(a.LogDatabase(), "SELECT UUID FROM MESSAGE_LOG"));
    EXPECT_EQ(journaled.GetAsString("CHANGE_SESSION"), s.session->SessionID());
    // The literal is UTF-8 but the journal holds Latin-1, so the accented letters must be
    // converted before comparing.
    EXPECT_EQ(journaled.GetAsString("MESSAGE_DESC"),
              protocol::utf8ToLatin1("Modificación de configuración de exportación a Sueldos"));

    reply = runRequest(world, s, command("SUELDOS_CONFIG_UPDATE", {{"BASE", ""}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // DEFAULT and SEGUNDA are counted; BORRADA is neither active nor emptied.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT COUNT(*) FROM SUELDOS_CONFIG WHERE BASE IS NULL AND STATUS = 'A'"),
              "2");

    reply = runRequest(world, s, command("SUELDOS_CONFIG_INFO"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 3u);

    // Leaves rows in the table but none active, which is enough for the update to be refused.
    execAll(a.MainDatabase(), {"UPDATE SUELDOS_CONFIG SET STATUS = 'D'"});
    reply = runRequest(world, s, command("SUELDOS_CONFIG_UPDATE", {{"BASE", "H:B"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              protocol::utf8ToLatin1("Error en Modificación de configuración de exportación a "
                                     "Sueldos:\rNo se ha podido guardar la configuración."));
}

}  // namespace
}  // namespace server::staff
