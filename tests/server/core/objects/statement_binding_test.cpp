// The binding rules for a statement in hand (what a table's own write step
// uses): blank texts and the zero date-time as NULL, flags as "T"/"F",
// stored in a real database and read back.
#include "server/core/objects/statement_binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/server/core/testing/core_world.h"

namespace server::core {
namespace {

using server::db::TInterfaseDataset;
using testing::CompanySetup;
using testing::CoreWorld;

TEST(StatementBinding, BlankTextAndZeroDateBindNullFlagsBindTOrF) {
    CoreWorld world;
    TCompanyStructure& company = world.addCompany(CompanySetup{});
    protocol::DateTime leapDay;
    ASSERT_TRUE(protocol::DateTime::tryFromCivil({2024, 2, 29, 7, 5, 9, 0}, leapDay));

    // Each row binds its NAME and its CHANGE_TIMESTAMP (by name, or by
    // position 2 of the rewritten text) one way.
    struct Case {
        const char* uuid;
        void (*bind)(TInterfaseDataset& q, protocol::DateTime leapDay);
    };
    const Case cases[] = {
        {"R1",
         [](TInterfaseDataset& q, protocol::DateTime) {
             bindString(q, "NAME", true, " \t ");
             bindDateTimeOrNull(q, "TS", protocol::DateTime());
         }},
        {"R2",
         [](TInterfaseDataset& q, protocol::DateTime day) {
             bindString(q, "NAME", false, " \t ");
             bindDateTimeOrNull(q, "TS", day);
         }},
        {"R3",
         [](TInterfaseDataset& q, protocol::DateTime) {
             bindString(q, "NAME", true, " x ");
             bindDateOrNull(q, 2, protocol::DateTime());
         }},
        {"R4",
         [](TInterfaseDataset& q, protocol::DateTime day) {
             bindBoolean(q, "NAME", true);
             bindDateOrNull(q, 2, day);
         }},
        {"R5",
         [](TInterfaseDataset& q, protocol::DateTime) {
             bindBoolean(q, "NAME", false);
             bindDateTimeOrNull(q, "TS", protocol::DateTime());
         }},
    };
    {
        auto transaction = company.MainPool().GetTransaction();
        transaction->start();
        TInterfaseDataset q(*transaction,
                            "INSERT INTO TEST_ROWS (UUID, NAME, CHANGE_TIMESTAMP) "
                            "VALUES (:UUID, :NAME, :TS)");
        for (const Case& c : cases) {
            q.SetParamByNameAsString("UUID", c.uuid);
            c.bind(q, leapDay);
            ASSERT_EQ(q.ExecSQL(), 1) << c.uuid;
        }
        transaction->commit();
    }
    EXPECT_EQ(
        testing::queryRows(company.MainDatabase(),
                           "SELECT UUID, NAME, EXTRACT(DAY FROM CHANGE_TIMESTAMP), "
                           "EXTRACT(MINUTE FROM CHANGE_TIMESTAMP) FROM TEST_ROWS ORDER BY UUID"),
        (std::vector<std::string>{"R1|<null>|<null>|<null>", "R2| \t |29|5", "R3| x |<null>|<null>",
                                  "R4|T|29|5", "R5|F|<null>|<null>"}));
}

}  // namespace
}  // namespace server::core
