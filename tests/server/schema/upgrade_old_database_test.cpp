// Older databases brought to the current schema: one at DBVERSION 250 that
// also never ran a C-step ends with the structure of a new database and its
// rows converted (deleted employees, schedule kinds, band search windows,
// bell events, clear passwords); a current database whose version keys are
// set back runs its steps again on structure that exists and keeps every
// value (guarded steps, migrations exactly once, the seed's corrections).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/core/security/password_hash.h"
#include "server/schema/db_version_controller.h"
#include "tests/server/schema/old_database_support.h"
#include "tests/server/schema/schema_test_support.h"

namespace server::schema {
namespace {

using server::db::DbTransaction;
using testing::catalogueListing;
using testing::count;
using testing::exec;
using testing::makeOldDatabase;
using testing::rows;
using testing::scalar;
using testing::TestDatabase;

std::vector<int> upgrade(const TestDatabase& db) {
    DbTransaction tx(db.attachment());
    TDBVersionController controller(tx);
    controller.UpgradeDatabase();
    return {controller.DbVersion(), controller.DbcVersion(), controller.Version(kOwnVersionKey)};
}

const std::vector<int> kCurrent = {279, 25, static_cast<int>(OwnSteps().back().number)};

TEST(OldDatabase, FromVersion250ReachesTheCurrentSchemaWithItsDataConverted) {
    TestDatabase old;
    makeOldDatabase(old, {250, 0});
    EXPECT_EQ(upgrade(old), kCurrent);

    const struct {
        const char* what;
        const char* sql;
        std::vector<std::string> expected;
    } cases[] = {
        {"deleted employees come back disabled",
         "SELECT TRIM(UUID), STATUS, EMPLOYEE_DISABLED FROM EMPLOYEES ORDER BY 1",
         {"EMP_ACTIVE|A|F", "EMP_GONE|A|T"}},
        {"strict schedules become weekly ones",
         "SELECT TRIM(UUID), KIND, START_DATE, DURATION_IN_DAYS, DISTANCIA_MINIMA_FICHADAS, "
         "EXTRA_MIN_PREHORA, EXTRA_MIN_POSHORA FROM EMPLOYEE_HOURS_KIND ORDER BY 1",
         {"HK_LOOSE|0|<null>|5|00:02:00|0|0", "HK_STRICT|1|03/01/2000|7|00:02:00|0|0"}},
        {"bands get their search windows",
         "SELECT TRIM(UUID), BUSQUEDA_PRE, BUSQUEDA_POS, FLEX_PREINGRESO FROM "
         "EMPLOYEE_HOURS_KIND_DETAIL",
         {"BAND_1|240|240|<null>"}},
        {"bell events belong to the default terminal",
         "SELECT TRIM(UUID), TRIM(CLOCK_UUID), DEVICE_UPDATE_PENDING, STATUS FROM CLOCK_EVENTS",
         {"BELL_1|DEFAULT|T|A"}},
        {"clear passwords are gone",
         "SELECT TRIM(UUID), USERPASSWORD FROM USERS ORDER BY 1",
         {"USR_ADMIN|", "USR_DEMO|"}},
        {"the configuration keeps one key per row",
         "SELECT TRIM(I.RDB$INDEX_NAME), I.RDB$UNIQUE_FLAG, (SELECT COUNT(*) FROM "
         "RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_NAME = 'PK_SYSCONFIG') FROM RDB$INDICES I "
         "WHERE I.RDB$RELATION_NAME = 'SYSCONFIG'",
         {"SYSCONFIG_IDX|1|0"}},
        {"the C-steps describe the scheduled tasks",
         "SELECT CAST(RDB$DESCRIPTION AS VARCHAR(200)) FROM RDB$RELATION_FIELDS WHERE "
         "RDB$RELATION_NAME = 'SYSTEM_CRON_TASKS' AND RDB$FIELD_NAME IN ('NEXT_RUN', "
         "'RUN_ON_START') ORDER BY RDB$FIELD_NAME",
         {"Fecha/Hora de la proxima ejecucion",
          "'N' : Nunca \r'A' : Siempre \r'S' : Solo si su ejecucion fue salteada "}},
        {"the second kind has a single cost",
         "SELECT COUNT(*) FROM ART_KIND_DETAIL WHERE NAME = 'COST'",
         {"1"}},
        {"the administrators hold the defaults",
         "SELECT COUNT(*) FROM SECURITY_ACCESS WHERE USER_UUID = 'GRP_ADMINS'",
         {"389"}},
    };
    for (const auto& k : cases) EXPECT_EQ(rows(old, k.sql), k.expected) << k.what;

    const std::vector<std::string> hashes =
        rows(old, "SELECT PASSWORD_HASH FROM USERS ORDER BY UUID");
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_TRUE(server::security::VerifyPassword("kotar", hashes[0]));
    EXPECT_TRUE(server::security::VerifyPassword("kuva", hashes[1]));

    // The same structure as a database made new.
    TestDatabase fresh;
    upgrade(fresh);
    EXPECT_EQ(catalogueListing(old), catalogueListing(fresh));
}

TEST(OldDatabase, GuardedStepsRunAgainWithoutResettingValues) {
    TestDatabase db;
    upgrade(db);
    // Values the server has written since, and a version set back as on a
    // database whose structure is newer than its version key says.
    exec(db, "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP_OFF', 'Baja', 'E3')");
    exec(db,
         "INSERT INTO EMPLOYEES (UUID, STATUS, EMPLOYEE_DISABLED) VALUES ('EMP_OFF', 'D', 'F')");
    exec(db,
         "INSERT INTO EMPLOYEE_HOURS_KIND (UUID, STRICT, KIND, DISTANCIA_MINIMA_FICHADAS) "
         "VALUES ('HK_MINE', 'T', 2, '00:05:00')");
    exec(db, "UPDATE CLOCK_DEVICES SET DOWNLOAD_EVENTS_INTERVAL = '00:07:00'");
    exec(db, "DELETE FROM CLOCK_DEVICES");
    exec(db,
         "INSERT INTO CLOCK_EVENTS (UUID, CLOCK_UUID, DEVICE_UPDATE_PENDING, STATUS) "
         "VALUES ('BELL_2', 'T2', 'F', 'I')");
    exec(db,
         "UPDATE SYSTEM_FILTERS_DETAIL SET LAST_VALUE = 'D01012020' "
         "WHERE SYSTEM_FILTER_UUID = 'FQUILTERA_2' AND ITEM_ORDER = 0");
    exec(db,
         "UPDATE SECURITY_ACCESS SET ACCESS_LEVEL = 'D' WHERE SECURITY_ITEM_UUID = 'SI_NODES' "
         "AND SECURITY_KIND_UUID = 'U_MODULE_BROWSE'");
    exec(db,
         "DELETE FROM SECURITY_ACCESS WHERE SECURITY_ITEM_UUID = 'SI_NODES' "
         "AND SECURITY_KIND_UUID = 'U_MODULE_FIND'");
    exec(db,
         "INSERT INTO SECURITY_ITEMS (UUID, ID, DESCRIPTION, DEPENDS_ON_ITEM_UUID, KIND_UUID, "
         "ON_SYSTEM) VALUES ('SI_MINE', 300, 'MIO', 'SI_MASTER', 'SK_MODULE', 'P')");
    exec(db, "UPDATE SECURITY_ITEMS SET DESCRIPTION = 'VIEJO', ID = 7 WHERE UUID = 'SI_FEEDING'");
    const std::vector<std::string> listing = catalogueListing(db);
    exec(db, "UPDATE SYSCONFIG SET \"VALUE\" = '249' WHERE \"KEY\" = 'DBVERSION'");
    exec(db, "UPDATE SYSCONFIG SET \"VALUE\" = '0' WHERE \"KEY\" = 'DBCVERSION'");
    exec(db, "UPDATE SYSCONFIG SET \"VALUE\" = '0' WHERE \"KEY\" = 'DBXVERSION'");

    EXPECT_EQ(upgrade(db), kCurrent);
    EXPECT_EQ(catalogueListing(db), listing);
    const struct {
        const char* what;
        const char* sql;
        std::vector<std::string> expected;
    } cases[] = {
        {"a disabled flag that existed is not converted again",
         "SELECT STATUS, EMPLOYEE_DISABLED FROM EMPLOYEES WHERE UUID = 'EMP_OFF'",
         {"D|F"}},
        {"schedule values stay",
         "SELECT KIND, DISTANCIA_MINIMA_FICHADAS FROM EMPLOYEE_HOURS_KIND WHERE UUID = "
         "'HK_MINE'",
         {"2|00:05:00"}},
        {"no default terminal comes back", "SELECT COUNT(*) FROM CLOCK_DEVICES", {"0"}},
        {"bell events stay",
         "SELECT TRIM(CLOCK_UUID), DEVICE_UPDATE_PENDING, STATUS FROM CLOCK_EVENTS",
         {"T2|F|I"}},
        {"a user's filter operand stays",
         "SELECT LAST_VALUE FROM SYSTEM_FILTERS_DETAIL WHERE SYSTEM_FILTER_UUID = 'FQUILTERA_2' "
         "AND ITEM_ORDER = 0",
         {"D01012020"}},
        {"the administrators' own values stay, removed ones are not added again",
         "SELECT TRIM(SECURITY_KIND_UUID), ACCESS_LEVEL FROM SECURITY_ACCESS WHERE "
         "SECURITY_ITEM_UUID = 'SI_NODES' AND SECURITY_KIND_UUID IN ('U_MODULE_BROWSE', "
         "'U_MODULE_FIND')",
         {"U_MODULE_BROWSE|D"}},
        {"an item the seed does not know keeps its parent",
         "SELECT TRIM(DEPENDS_ON_ITEM_UUID) FROM SECURITY_ITEMS WHERE UUID = 'SI_MINE'",
         {"SI_MASTER"}},
        {"a seeded item is corrected",
         "SELECT ID, DESCRIPTION FROM SECURITY_ITEMS WHERE UUID = 'SI_FEEDING'",
         {"92|REFRIGERIOS"}},
        {"one set of starting kinds", "SELECT COUNT(*) FROM ART_KIND_DETAIL", {"8"}},
    };
    for (const auto& k : cases) EXPECT_EQ(rows(db, k.sql), k.expected) << k.what;
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM SYSCONFIG WHERE \"KEY\" STARTING WITH '/SCHEMA/'"),
              "0");
}

// Where an older database held the same configuration key twice (no key
// prevented it), the key is kept once, with the value stored last.
TEST(OldDatabase, DuplicateConfigurationKeysAreReducedBeforeTheIndex) {
    TestDatabase old;
    makeOldDatabase(old);
    exec(old, "ALTER TABLE SYSCONFIG DROP CONSTRAINT PK_SYSCONFIG");
    exec(old,
         "INSERT INTO SYSCONFIG (ROOT, OWNER, \"KEY\", \"VALUE\") "
         "VALUES ('S', 'SYSTEM', '/COM_PORT', 'COM9')");
    EXPECT_EQ(upgrade(old), kCurrent);
    EXPECT_EQ(rows(old, "SELECT \"VALUE\" FROM SYSCONFIG WHERE \"KEY\" = '/COM_PORT'"),
              (std::vector<std::string>{"COM9"}));
    EXPECT_EQ(scalar(old,
                     "SELECT RDB$UNIQUE_FLAG FROM RDB$INDICES WHERE RDB$INDEX_NAME = "
                     "'SYSCONFIG_IDX'"),
              "1");
}

}  // namespace
}  // namespace server::schema
