// Older databases brought to the current schema: one at DBVERSION 250 that
// also never ran a C-step ends with the structure of a new database and its
// rows converted (deleted employees, schedule kinds, band search windows,
// bell events, clear passwords); a current database whose version keys are
// set back runs its steps again on structure that exists and keeps every
// value (guarded steps, migrations exactly once, the seed's corrections).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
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

const std::vector<int> kCurrent = {279, 25, static_cast<int>(ownSteps().back().number)};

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
    EXPECT_TRUE(server::security::verifyPassword("kotar", hashes[0]));
    EXPECT_TRUE(server::security::verifyPassword("kuva", hashes[1]));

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

// A database from before the card status (version 57): the steps from 58 on
// add the columns and tables that came since, and it ends with the
// structure of a new database (the card status takes its default from the
// domain instead of from the column) and the picture table of step 87.
TEST(OldDatabase, FromVersion57) {
    TestDatabase old;
    makeOldDatabase(old, {250, 24});
    for (const char* sql : {
             "ALTER TABLE EMPLOYEE_CARDS DROP STATUS",
             "ALTER TABLE EMPLOYEE_CARDS DROP CHANGE_SESSION",
             "ALTER TABLE EMPLOYEE_CARDS DROP CHANGE_TIMESTAMP",
             "ALTER TABLE EMPLOYEE_HOURS_KIND DROP STRICT",
             "ALTER TABLE PERSONS DROP OLD_ID",
             "ALTER TABLE EMPLOYEES DROP ENABLE_DOOR_OPEN",
             "DROP TABLE HOLIDAYS",
             "DROP TABLE HOLIDAYS_YEAR",
             "DROP TABLE EMPLOYEE_FURLOUGHS",
             "INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER) "
             "VALUES ('CARD_1', 'EMP_ACTIVE', 11)",
             "UPDATE SYSCONFIG SET \"VALUE\" = '57' WHERE \"KEY\" = 'DBVERSION'",
         }) {
        exec(old, sql);
    }
    EXPECT_EQ(upgrade(old), kCurrent);
    EXPECT_EQ(rows(old, "SELECT TRIM(UUID), STATUS FROM EMPLOYEE_CARDS"),
              (std::vector<std::string>{"CARD_1|A"}));
    EXPECT_EQ(scalar(old,
                     "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN "
                     "('SYSTEM_IMAGES', 'HOLIDAYS', 'HOLIDAYS_YEAR', 'EMPLOYEE_FURLOUGHS')"),
              "4");

    TestDatabase fresh;
    upgrade(fresh);
    std::vector<std::string> differences;
    const std::vector<std::string> a = catalogueListing(old);
    const std::vector<std::string> b = catalogueListing(fresh);
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(),
                                  std::back_inserter(differences));
    // Besides the card status's default, the old database has the picture
    // table of step 87, which the base schema never made.
    ASSERT_EQ(differences.size(), 7u);
    for (const std::string& line : differences) {
        EXPECT_TRUE(line.rfind("EMPLOYEE_CARDS|5|STATUS|STATUS|", 0) == 0 ||
                    line.rfind("SYSTEM_IMAGES|", 0) == 0)
            << line;
    }
}

// A database whose stock tables came from the C-steps of an older version:
// a narrower stock allotment and stock triggers that do not make the row a
// moved movement lands in. Our own step widens the one and replaces the
// others; a C-step adds the second kind's cost only where the kind has none.
TEST(OldDatabase, OlderStockAndKindLayoutIsMended) {
    TestDatabase db;
    upgrade(db);
    for (const char* sql : {
             "DROP TRIGGER ART_STOCK_MOVEMENTS_AI_STOCK",
             "DROP TRIGGER ART_STOCK_MOVEMENTS_AD_STOCK",
             "DROP TRIGGER ART_STOCK_MOVEMENTS_AU_STOCK",
             "DROP TABLE ART_STOCK",
             "CREATE TABLE ART_STOCK (ITEM_UUID UUID NOT NULL, BRANCH_UUID UUID NOT NULL, "
             "ALLOTMENT SHORTDESC NOT NULL, STOCK QUANTITY, STOCK_IN_TRANSIT QUANTITY)",
             "ALTER TABLE ART_STOCK ADD CONSTRAINT PK_ART_STOCK PRIMARY KEY (BRANCH_UUID, "
             "ALLOTMENT, ITEM_UUID)",
             "CREATE TRIGGER ART_STOCK_MOVEMENTS_AI_STOCK FOR ART_STOCK_MOVEMENTS "
             "ACTIVE AFTER INSERT POSITION 0 AS BEGIN "
             "UPDATE ART_STOCK SET STOCK = STOCK + NEW.QUANTITY WHERE ITEM_UUID = NEW.ITEM_UUID "
             "AND BRANCH_UUID = NEW.BRANCH_UUID AND ALLOTMENT = NEW.ALLOTMENT; END",
             "CREATE TRIGGER ART_STOCK_MOVEMENTS_AD_STOCK FOR ART_STOCK_MOVEMENTS "
             "ACTIVE AFTER DELETE POSITION 0 AS BEGIN "
             "UPDATE ART_STOCK SET STOCK = STOCK - OLD.QUANTITY WHERE ITEM_UUID = OLD.ITEM_UUID "
             "AND BRANCH_UUID = OLD.BRANCH_UUID AND ALLOTMENT = OLD.ALLOTMENT; END",
             "CREATE TRIGGER ART_STOCK_MOVEMENTS_AU_STOCK FOR ART_STOCK_MOVEMENTS "
             "ACTIVE AFTER UPDATE POSITION 0 AS BEGIN "
             "UPDATE ART_STOCK SET STOCK = STOCK - OLD.QUANTITY WHERE ITEM_UUID = OLD.ITEM_UUID "
             "AND BRANCH_UUID = OLD.BRANCH_UUID AND ALLOTMENT = OLD.ALLOTMENT; "
             "UPDATE ART_STOCK SET STOCK = STOCK + NEW.QUANTITY WHERE ITEM_UUID = NEW.ITEM_UUID "
             "AND BRANCH_UUID = NEW.BRANCH_UUID AND ALLOTMENT = NEW.ALLOTMENT; END",
             "INSERT INTO ART_STOCK (ITEM_UUID, BRANCH_UUID, ALLOTMENT, STOCK, STOCK_IN_TRANSIT) "
             "VALUES ('I0', 'B0', 'L0', 7, 0)",
             "DELETE FROM ART_KIND_DETAIL WHERE UUID = '!k9AAOZRTjhIO6l2*1D1ET'",
             "UPDATE SYSCONFIG SET \"VALUE\" = '22' WHERE \"KEY\" = 'DBCVERSION'",
             "UPDATE SYSCONFIG SET \"VALUE\" = '4' WHERE \"KEY\" = 'DBXVERSION'",
         }) {
        exec(db, sql);
    }
    EXPECT_EQ(upgrade(db), kCurrent);
    EXPECT_EQ(scalar(db,
                     "SELECT TRIM(RDB$FIELD_SOURCE) FROM RDB$RELATION_FIELDS WHERE "
                     "RDB$RELATION_NAME = 'ART_STOCK' AND RDB$FIELD_NAME = 'ALLOTMENT'"),
              "DESCRIPTION");
    EXPECT_EQ(scalar(db,
                     "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS "
                     "WHERE RDB$CONSTRAINT_NAME = 'PK_ART_STOCK'"),
              "1");
    EXPECT_EQ(rows(db, "SELECT TRIM(ITEM_UUID), ALLOTMENT, STOCK FROM ART_STOCK"),
              (std::vector<std::string>{"I0|L0|7.00"}));
    // The extra cost property stands in for the missing one, once.
    EXPECT_EQ(rows(db, "SELECT TRIM(UUID) FROM ART_KIND_DETAIL WHERE NAME = 'COST'"),
              (std::vector<std::string>{"0RRAPNxFRXhocSmvbWTmZ6"}));

    // A movement moved to another branch makes that branch's stock row.
    exec(db,
         "INSERT INTO ART_STOCK_MOVEMENTS (UUID, ITEM_UUID, BRANCH_UUID, ALLOTMENT, QUANTITY) "
         "VALUES ('M1', 'I1', 'B1', '', 5)");
    exec(db, "UPDATE ART_STOCK_MOVEMENTS SET BRANCH_UUID = 'B2' WHERE UUID = 'M1'");
    EXPECT_EQ(rows(db,
                   "SELECT TRIM(BRANCH_UUID), STOCK FROM ART_STOCK WHERE ITEM_UUID = 'I1' "
                   "ORDER BY 1"),
              (std::vector<std::string>{"B1|0.00", "B2|5.00"}));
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

// Where an older database held two values of one access for one owner on
// one item (no key prevented it), the one the login applied is kept: a
// denial before a grant, a grant before an inherited or empty value; then
// the database refuses a second one.
TEST(OldDatabase, RepeatedAccessValuesAreReducedBeforeTheKey) {
    TestDatabase old;
    makeOldDatabase(old);
    const struct {
        const char* owner;
        std::vector<const char*> levels;
        const char* kept;
    } cases[] = {
        {"OWNER_GD", {"G", "D"}, "D"},
        {"OWNER_IG", {"I", "G"}, "G"},
        {"OWNER_EG", {"", "G", "I"}, "G"},
        {"OWNER_ONE", {"I"}, "I"},
    };
    int row = 0;
    for (const auto& k : cases) {
        for (const char* level : k.levels) {
            exec(old,
                 "INSERT INTO SECURITY_ACCESS (UUID, SECURITY_KIND_UUID, USER_KIND, "
                 "USER_UUID, ACCESS_LEVEL, SECURITY_ITEM_UUID) VALUES ('ROW" +
                     std::to_string(++row) + "', 'U_MODULE_NEWITEM', 'U', '" + k.owner + "', '" +
                     level + "', 'SI_SYSTEM')");
        }
    }
    EXPECT_EQ(upgrade(old), kCurrent);
    for (const auto& k : cases) {
        EXPECT_EQ(rows(old, std::string("SELECT TRIM(ACCESS_LEVEL) FROM SECURITY_ACCESS WHERE "
                                        "USER_UUID = '") +
                                k.owner + "'"),
                  (std::vector<std::string>{k.kept}))
            << k.owner;
    }
    EXPECT_ANY_THROW(exec(old,
                          "INSERT INTO SECURITY_ACCESS (UUID, SECURITY_KIND_UUID, USER_KIND, "
                          "USER_UUID, ACCESS_LEVEL, SECURITY_ITEM_UUID) VALUES ('ROW99', "
                          "'U_MODULE_NEWITEM', 'U', 'OWNER_ONE', 'D', 'SI_SYSTEM')"));
}

}  // namespace
}  // namespace server::schema
