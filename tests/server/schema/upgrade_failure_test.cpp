// A step that fails stops the upgrade at the last good version; the next
// start runs it again, and its data conversion happens exactly once even
// when the failure came after the step's structure was committed. The
// security seed fails as a whole: the item tree stays as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/schema/db_version_controller.h"
#include "server/schema/schema_error.h"
#include "tests/server/schema/old_database_support.h"
#include "tests/server/schema/schema_test_support.h"

namespace server::schema {
namespace {

using server::db::DbTransaction;
using testing::exec;
using testing::makeOldDatabase;
using testing::rows;
using testing::scalar;
using testing::TestDatabase;

void upgrade(const TestDatabase& db) {
    DbTransaction tx(db.attachment());
    TDBVersionController controller(tx);
    controller.UpgradeDatabase();
}

std::string storedVersion(const TestDatabase& db, const char* key) {
    return scalar(db, std::string("SELECT \"VALUE\" FROM SYSCONFIG WHERE \"KEY\" = '") + key + "'");
}

TEST(UpgradeFailure, StepFailingAfterItsCommitResumesAndConvertsOnce) {
    TestDatabase db;
    makeOldDatabase(db);
    // Updates of employees fail: step 252 adds its column, commits, then
    // fails converting the rows.
    exec(db, "CREATE EXCEPTION E_NO_UPDATE 'no update'");
    exec(db,
         "CREATE TRIGGER EMPLOYEES_NO_UPDATE FOR EMPLOYEES BEFORE UPDATE AS "
         "BEGIN EXCEPTION E_NO_UPDATE; END");
    try {
        upgrade(db);
        ADD_FAILURE() << "a failing step was reported as success";
    } catch (const SchemaError& e) {
        EXPECT_EQ(e.where(), "DBVERSION step 252");
        EXPECT_NE(e.engineText().find("E_NO_UPDATE"), std::string::npos) << e.engineText();
    }
    EXPECT_EQ(storedVersion(db, "DBVERSION"), "251");
    // The later sequences did not run (their keys only were written).
    EXPECT_EQ(storedVersion(db, "DBCVERSION"), "24");
    EXPECT_EQ(storedVersion(db, "DBXVERSION"), "0");
    // The column is there, its conversion owed.
    EXPECT_EQ(rows(db, "SELECT TRIM(UUID), STATUS, EMPLOYEE_DISABLED FROM EMPLOYEES ORDER BY 1"),
              (std::vector<std::string>{"EMP_ACTIVE|A|<null>", "EMP_GONE|D|<null>"}));
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM SYSCONFIG WHERE \"KEY\" STARTING WITH '/SCHEMA/'"),
              "1");

    exec(db, "DROP TRIGGER EMPLOYEES_NO_UPDATE");
    upgrade(db);
    EXPECT_EQ(storedVersion(db, "DBVERSION"), "279");
    EXPECT_EQ(storedVersion(db, "DBCVERSION"), "25");
    EXPECT_EQ(rows(db, "SELECT TRIM(UUID), STATUS, EMPLOYEE_DISABLED FROM EMPLOYEES ORDER BY 1"),
              (std::vector<std::string>{"EMP_ACTIVE|A|F", "EMP_GONE|A|T"}));
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM SYSCONFIG WHERE \"KEY\" STARTING WITH '/SCHEMA/'"),
              "0");
}

TEST(UpgradeFailure, FailingSeedLeavesTheItemTreeAsItWas) {
    TestDatabase db;
    upgrade(db);
    // The security seed is own step 9; the steps after it run again too.
    const std::string lastStep = std::to_string(ownSteps().back().number);
    const std::string beforeSeed = "8";
    exec(db,
         "UPDATE SECURITY_ITEMS SET DEPENDS_ON_ITEM_UUID = NULL, ID = 500 "
         "WHERE UUID = 'SI_EMPLOYEES'");
    exec(db,
         "INSERT INTO SECURITY_ITEMS (UUID, ID, DESCRIPTION, DEPENDS_ON_ITEM_UUID, KIND_UUID, "
         "ON_SYSTEM) VALUES ('SI_MINE', 300, 'MIO', 'SI_MASTER', 'SK_MODULE', 'P')");
    exec(db, "UPDATE SYSCONFIG SET \"VALUE\" = '" + beforeSeed + "' WHERE \"KEY\" = 'DBXVERSION'");
    // The filters come after the items: a failure there must undo the
    // items' corrections too.
    exec(db, "CREATE EXCEPTION E_NO_FILTER 'no filter'");
    exec(db,
         "CREATE TRIGGER FILTERS_NO_UPDATE FOR SYSTEM_FILTERS_DETAIL BEFORE UPDATE AS "
         "BEGIN EXCEPTION E_NO_FILTER; END");
    const std::vector<std::string> tree =
        rows(db, "SELECT UUID, ID, DEPENDS_ON_ITEM_UUID FROM SECURITY_ITEMS ORDER BY UUID");

    EXPECT_THROW(upgrade(db), SchemaError);
    EXPECT_EQ(storedVersion(db, "DBXVERSION"), beforeSeed);
    EXPECT_EQ(rows(db, "SELECT UUID, ID, DEPENDS_ON_ITEM_UUID FROM SECURITY_ITEMS ORDER BY UUID"),
              tree);

    exec(db, "DROP TRIGGER FILTERS_NO_UPDATE");
    upgrade(db);
    EXPECT_EQ(storedVersion(db, "DBXVERSION"), lastStep);
    EXPECT_EQ(rows(db,
                   "SELECT TRIM(UUID), ID, TRIM(DEPENDS_ON_ITEM_UUID) FROM SECURITY_ITEMS "
                   "WHERE UUID IN ('SI_EMPLOYEES', 'SI_MINE') ORDER BY 1"),
              (std::vector<std::string>{"SI_EMPLOYEES|88|SI_MASTER", "SI_MINE|300|SI_MASTER"}));
}

}  // namespace
}  // namespace server::schema
