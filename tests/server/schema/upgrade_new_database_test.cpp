// A new database brought to the current schema: versions, the tables and
// columns of every step and of our own steps, the starting rows they give
// (counts and samples), the security seed with the administrators' grants,
// the saved filters' operands, the accounts' hashes, and the triggers of the
// second framework and of the stock at work. A second start changes nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/date_time.h"
#include "server/core/security/password_hash.h"
#include "server/schema/db_version_controller.h"
#include "server/schema/security_seed.h"
#include "tests/server/schema/schema_test_support.h"

namespace server::schema {
namespace {

using server::db::DbTransaction;
using server::db::TInterfaseDataset;
using testing::catalogueListing;
using testing::count;
using testing::rows;
using testing::scalar;
using testing::TestDatabase;

// Every user table with its row count, for comparing two states.
std::vector<std::string> allRowCounts(const TestDatabase& db) {
    std::vector<std::string> counts;
    // The catalogue pads its names with blanks, so TRIM is needed before a name can go into
    // another query. Sorting by name puts the same table at the same place in two lists, so plain
    // vector comparison works. An entry reads like "TAREAS=15": it shows rows added or removed,
    // but not a changed value.
    for (const std::string& table : rows(db,
                                         "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                         "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1")) {
        counts.push_back(table + "=" + std::to_string(count(db, table)));
    }
    return counts;
}

// One database upgraded once for the checks of this file; tests that write
// do it in a transaction they roll back.
class UpgradedDatabase : public ::testing::Test {
  protected:
    // gtest calls this once before the first test of the suite, so one upgrade serves them all.
    // The settings must be filled in before the controller is built, because they are passed to
    // its constructor.
    static void SetUpTestSuite() {
        s_db = new TestDatabase;
        // A fixed day makes the saved filters' operands predictable.
        // SavedFiltersCarryTheSeedingDay expects dates and a year worked out from it, so changing
        // this day means changing those operands too.
        s_settings.seedToday = protocol::DateTime::fromDate(2024, 3, 15);
        // The capital letter matters: RemoteAccountsKeepOnlyHashes checks the stored hash against
        // the lower-case spelling.
        s_settings.remoteAdminPassword = "Remoto1";
        DbTransaction tx(s_db->attachment());
        TDBVersionController controller(tx, defaultSchemaPlan(), s_settings);
        controller.UpgradeDatabase();
        // Read while the controller still exists and kept in this order: DBVERSION, DBCVERSION,
        // own version. ReachesTheCurrentVersions relies on index 2 being the own version.
        s_versions = {controller.DbVersion(), controller.DbcVersion(),
                      controller.Version(kOwnVersionKey)};
    }
    static void TearDownTestSuite() {
        // The suite owns the database through this raw pointer. Deleting it here, after the last
        // test, ends its life at a known point instead of during static destruction.
        delete s_db;
        s_db = nullptr;
    }
    // Valid only between SetUpTestSuite and TearDownTestSuite, as the pointer is null outside that
    // span.
    static const TestDatabase& db() { return *s_db; }

    // gtest builds a new fixture object for each test, so what the tests share has to be static.
    // SecondStartChangesNothing uses the same settings again for its own controller.
    static inline TestDatabase* s_db = nullptr;
    static inline SchemaSettings s_settings;
    static inline std::vector<int> s_versions;
};

TEST_F(UpgradedDatabase, ReachesTheCurrentVersions) {
    // The own version is taken from the last entry of ownSteps(), so a new own step needs no
    // change here. The numbers 279 and 25 are written out and must follow the other two sequences.
    EXPECT_EQ(s_versions, (std::vector<int>{279, 25, static_cast<int>(ownSteps().back().number)}));
    // Compares what is stored with what the controller reported. Ordering by key gives DBCVERSION,
    // DBVERSION, DBXVERSION, which is not the order of s_versions.
    EXPECT_EQ(rows(db(),
                   "SELECT \"KEY\", \"VALUE\" FROM SYSCONFIG WHERE ROOT = 'S' AND OWNER = 'SYSTEM' "
                   "AND \"KEY\" IN ('DBVERSION', 'DBCVERSION', 'DBXVERSION') ORDER BY 1"),
              (std::vector<std::string>{"DBCVERSION|25", "DBVERSION|279",
                                        "DBXVERSION|" + std::to_string(s_versions[2])}));
    // No work is left pending.
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM SYSCONFIG WHERE \"KEY\" STARTING WITH '/SCHEMA/'"),
              "0");
}

TEST_F(UpgradedDatabase, HoldsTheStartingRowsOfEveryStep) {
    // Some counts depend on each other. The 34 time bands are 32 numbered ones plus SIEMPRE and
    // NUNCA, and the 231 profile rows are 33 profiles times 7 days. Adding a profile to the seed
    // would therefore raise two counts, the second by 7. Tables expected to hold 0 rows are listed
    // too, which proves that they exist.
    const struct {
        const char* table;
        int64_t rows;
    } cases[] = {
        // Step 253: 23 rows in nine tables.
        {"CONFIGURACION", 0},
        {"NUMERACION", 0},
        {"PERFILES_DE_USUARIOS", 2},
        {"PERFILES_TAREAS", 2},
        {"REGISTERED_CLASSES", 0},
        {"SESIONES_DE_USUARIOS", 0},
        {"TAREAS", 15},
        {"USUARIOS", 2},
        {"USUARIOS_PERFILES", 2},
        // Step 254.
        {"ACCESS_CONTROL_AUTZ_GRP", 1},
        {"ACCESS_CONTROL_AUTZ_GRP_OPT", 1},
        {"ACCESS_CONTROL_FRANJ_HOR", 34},
        {"ACCESS_CONTROL_OPTIMA_GROUP", 1},
        {"ACCESS_CONTROL_PERFILES", 33},
        {"ACCESS_CONTROL_PERF_FRANJAS", 231},
        {"ACCESS_CONTROL_SECTORES", 7},
        {"ACCESS_CONTROL_AUTORIZADOS", 0},
        // Steps 260 and 279.
        {"CLOCK_DEVICES", 1},
        {"SUELDOS_CONFIG", 1},
        // The seed.
        {"SECURITY_BASIC_KINDS", 15},
        {"SECURITY_KINDS", 11},  // the base schema's five older kinds stay
        {"SECURITY_KINDS_DETAIL", 18},
        {"SECURITY_ITEMS", 57},
        {"SECURITY_ACCESS", 389},
        {"SYSTEM_FILTERS", 9},
        {"SYSTEM_FILTERS_DETAIL", 15},
        // Our own steps: the starting kinds and empty retail tables.
        {"ART_KINDS", 2},
        {"ART_KIND_DETAIL", 8},
        {"ART_STOCK", 0},
        {"SYSTEM_NUMBERS", 0},
        {"BRANCHES_MESSAGES", 0},
        {"RECEIPT_SALES_REQUESTS_DETAIL", 0},
    };
    // EXPECT goes on after a mismatch and the table name is added to the message, so one run
    // reports every wrong count.
    for (const auto& k : cases) EXPECT_EQ(count(db(), k.table), k.rows) << k.table;
    // Looked up by its key instead of counted, so other rows in PERSONS do not affect the check.
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM PERSONS WHERE UUID = 'PERSON_FINAL'"), "1");
}

TEST_F(UpgradedDatabase, HasTheColumnsTheLaterStepsAdd) {
    // Only the storage type is compared, not length or scale. That is why NUMERIC(9,2) appears as
    // 8: the engine keeps it as a scaled integer.
    const struct {
        const char* table;
        const char* column;
        const char* type;  // RDB$FIELD_TYPE: 7 smallint, 8 integer, 13 time, 14 char,
                           // 16 bigint/numeric, 35 timestamp, 37 varchar
    } cases[] = {
        {"ACCESS_CONTROL_AUTORIZADOS", "ULTIMO_ACCESO_FECHA", "35"},
        {"ACCESS_CONTROL_OPTIMA_RECORD", "ULTIMO_ACCESO_SECTOR", "37"},
        {"NODES_LINKS_ONDEMAND", "AUTOCONNECT_MINUTES", "8"},
        {"CLOCK_EVENTS", "CLOCK_UUID", "14"},
        {"CLOCK_EVENTS", "DEVICE_UPDATE_PENDING", "14"},
        {"CLOCK_DEVICES", "TICKET_SERIAL_NUMBER", "37"},
        {"CLOCK_DEVICES", "DOWNLOAD_EVENTS_INTERVAL", "13"},
        {"CLOCK_DEVICES", "DEVICE_MODEL_ID", "8"},
        {"EMPLOYEE_HOURS_KIND", "ANUL_INASISTENCIAS", "14"},
        {"EMPLOYEE_HOURS_KIND", "NOCTURNO_INICIO", "13"},
        {"EMPLOYEE_HOURS_KIND", "EXTRA100_MAX", "8"},  // NUMERIC(9,2)
        {"EMPLOYEE_HOURS_KIND", "EXTRA_MIN_POSHORA", "8"},
        {"EMPLOYEE_HOURS_KIND", "DISTANCIA_MINIMA_FICHADAS", "13"},
        {"EMPLOYEE_HOURS_KIND_DETAIL", "FLEX_POSEGRESO", "8"},
        {"SYSTEM_CRON_TASKS", "START_TIME", "35"},
        {"SYSTEM_CRON_TASKS", "END_TIME", "35"},
        {"SYSTEM_CRON_TASKS", "WEEK_DAYS", "8"},
        {"USUARIOS", "PASSWORD_HASH", "37"},
        {"ART_KINDS", "KIND_STATUS", "14"},
        {"ART_KIND_DETAIL", "FIELD_ACTIVE", "14"},
        {"ART_KIND_DETAIL", "NAME", "37"},
        {"BRANCHES_MESSAGES", "READ_DATETIME", "35"},
        {"RECEIPT_SALES_TICKETS_DETAIL", "ORDER", "8"},
    };
    for (const auto& k : cases) {
        // A column's row in RDB$RELATION_FIELDS names only its domain, and the type is stored with
        // the domain in RDB$FIELDS, hence the join. A column that is missing yields no row, so it
        // cannot match the expected type.
        EXPECT_EQ(scalar(db(), std::string("SELECT F.RDB$FIELD_TYPE FROM RDB$RELATION_FIELDS R "
                                           "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
                                           "R.RDB$FIELD_SOURCE WHERE R.RDB$RELATION_NAME = '") +
                                   k.table + "' AND R.RDB$FIELD_NAME = '" + k.column + "'"),
                  k.type)
            << k.table << "." << k.column;
    }
    // The flags are the one-letter domain, never the engine's boolean.
    EXPECT_EQ(scalar(db(),
                     "SELECT TRIM(RDB$FIELD_SOURCE) FROM RDB$RELATION_FIELDS WHERE "
                     "RDB$RELATION_NAME = 'EMPLOYEE_HOURS_KIND' AND RDB$FIELD_NAME = "
                     "'ANUL_LLEGADAS'"),
              "BOOLEAN");
    // Both allotment columns have one width.
    EXPECT_EQ(
        rows(db(),
             "SELECT TRIM(RDB$RELATION_NAME), TRIM(RDB$FIELD_SOURCE) FROM "
             "RDB$RELATION_FIELDS WHERE RDB$FIELD_NAME = 'ALLOTMENT' ORDER BY 1"),
        (std::vector<std::string>{"ART_STOCK|DESCRIPTION", "ART_STOCK_MOVEMENTS|DESCRIPTION"}));
}

TEST_F(UpgradedDatabase, KeysIndexesAndProcedure) {
    // Each line is name, unique flag and index type. The flags may be null in the catalogue, which
    // COALESCE turns into 0. Type 1 is a descending index, so EMPLOYEE_ACCESSES_TIME is descending
    // and not unique, while SYSCONFIG_IDX is ascending and unique.
    EXPECT_EQ(
        rows(db(),
             "SELECT TRIM(RDB$INDEX_NAME), COALESCE(RDB$UNIQUE_FLAG, 0), "
             "COALESCE(RDB$INDEX_TYPE, 0) FROM RDB$INDICES WHERE RDB$INDEX_NAME IN "
             "('SYSCONFIG_IDX', 'EMPLOYEE_ACCESSES_TIME', 'EMPLOYEE_HOURS_CHANGES_IDX', "
             "'CONFIGURACION_FULL', 'SYSTEM_NUMBERS_KIND', 'ACCOUNTS_UUID_IDX') ORDER BY 1"),
        (std::vector<std::string>{"ACCOUNTS_UUID_IDX|0|0", "CONFIGURACION_FULL|1|0",
                                  "EMPLOYEE_ACCESSES_TIME|0|1", "EMPLOYEE_HOURS_CHANGES_IDX|0|0",
                                  "SYSCONFIG_IDX|1|0", "SYSTEM_NUMBERS_KIND|1|0"}));
    // With PK_SYSCONFIG absent, the unique SYSCONFIG_IDX checked above is what keeps configuration
    // keys from repeating.
    EXPECT_EQ(scalar(db(),
                     "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS "
                     "WHERE RDB$CONSTRAINT_NAME IN ('PK_SYSCONFIG', 'PK_EMPLOYEES_TICKETS')"),
              "0");
    // The constraint name has EMPLOYEE in the singular while its table is EMPLOYEES_TICKETS. The
    // check above requires that the plural form of the constraint name does not exist.
    EXPECT_EQ(scalar(db(),
                     "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATION_CONSTRAINTS "
                     "WHERE RDB$CONSTRAINT_NAME = 'PK_EMPLOYEE_TICKETS'"),
              "EMPLOYEES_TICKETS");
    // FrameworkTriggersStampChanges calls this procedure to name the session that is written into
    // changed rows.
    EXPECT_EQ(scalar(db(),
                     "SELECT COUNT(*) FROM RDB$PROCEDURES "
                     "WHERE RDB$PROCEDURE_NAME = 'SET_USER_SESSION'"),
              "1");
}

TEST_F(UpgradedDatabase, DefaultRowsOfTheTerminalAndPayrollTables) {
    // Joining with || gives null as soon as one operand is null, so a single missing default fails
    // the whole comparison. The times show four decimals because the engine turns them into text
    // here; times read as plain columns, as in the time band test, come without them.
    EXPECT_EQ(scalar(db(),
                     "SELECT TRIM(UUID) || '|' || DESCRIPTION || '|' || CLOCK_NUMBER || '|' || "
                     "DEVICE_MODEL || '|' || COM_PORT || '|' || VERIFY_TIME_INTERVAL || '|' || "
                     "VERIFY_TIME_ACTION || '|' || AUTOEXPORT || '|' || TRIM(EXPORT_MASK_UUID) || "
                     "'|' || EXPORT_FILENAME || '|' || STATUS || '|' || DOWNLOAD_EVENTS_INTERVAL "
                     "FROM CLOCK_DEVICES"),
              "DEFAULT|QUILTERA|1|NDK60|TCP/IP|00:30:00.0000|1|T|DEFAULT|EXPORT.TXT|A|"
              "00:01:00.0000");
    // The stamp's value depends on when the upgrade ran, so the test asks only that it is present.
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM CLOCK_DEVICES WHERE CHANGE_TIMESTAMP IS NULL"),
              "0");
    // There is no WHERE and the full list is compared, so an extra configuration row would fail as
    // well.
    EXPECT_EQ(rows(db(), "SELECT TRIM(UUID), BASE, CHANGE_SESSION, STATUS FROM SUELDOS_CONFIG"),
              (std::vector<std::string>{"DEFAULT|LOCALHOST:SUELDOS|*onOt86ri7b2dQ*hLfhPzH|A"}));
}

// Positions 1 and 4 stand for bands with hours, 5 and 32 for numbered bands without, and 33 and 34
// for the two special ones. The count of 231 goes through inner joins, which drop a row whose
// profile or band does not exist, so it proves the references as well as the values.
TEST_F(UpgradedDatabase, AccessControlSeedsFollowTheirRules) {
    EXPECT_EQ(rows(db(),
                   "SELECT UUID, NOMBRE, POSICION, DESDE, HASTA FROM ACCESS_CONTROL_FRANJ_HOR "
                   "WHERE POSICION IN (1, 4, 5, 32, 33, 34) ORDER BY POSICION"),
              (std::vector<std::string>{
                  "FRANJA01|FRANJA 1 - 09 A 18HS|1|09:00:00|18:00:00",
                  "FRANJA04|FRANJA 4 - 04 A 06HS|4|04:00:00|06:00:00",
                  "FRANJA05|FRANJA 5|5|<null>|<null>", "FRANJA32|FRANJA 32|32|<null>|<null>",
                  "SIEMPRE|SIEMPRE|33|<null>|<null>", "NUNCA|NUNCA|34|<null>|<null>"}));
    // Every profile allows access at all times on every day.
    EXPECT_EQ(scalar(db(),
                     "SELECT COUNT(*) FROM ACCESS_CONTROL_PERF_FRANJAS P "
                     "JOIN ACCESS_CONTROL_PERFILES F ON F.UUID = P.PERFIL "
                     "JOIN ACCESS_CONTROL_FRANJ_HOR A ON A.UUID = P.FRANJA1 "
                     "JOIN ACCESS_CONTROL_FRANJ_HOR B ON B.UUID = P.FRANJA2 "
                     "WHERE P.FRANJA1 = 'SIEMPRE' AND P.FRANJA2 = 'NUNCA'"),
              "231");
    // A row's key is made from the profile's number and the day, as in PERFIL01_FRA7 for day 7.
    // The last profile has the key SIEMPRE, yet its rows still use the number 33, so the profile
    // cannot be derived from the row's key.
    EXPECT_EQ(rows(db(),
                   "SELECT UUID, PERFIL, DIA, ULTIMO_CAMBIO_FECHA FROM "
                   "ACCESS_CONTROL_PERF_FRANJAS WHERE UUID IN ('PERFIL01_FRA7', 'PERFIL33_FRA1') "
                   "ORDER BY 1"),
              (std::vector<std::string>{"PERFIL01_FRA7|PERFIL01|7|28/06/2007 20:45:56",
                                        "PERFIL33_FRA1|SIEMPRE|1|20/06/2007 18:52:45"}));
    // Seed rows keep their own marks: they give ENVIADO themselves.
    EXPECT_EQ(scalar(db(),
                     "SELECT COUNT(*) FROM TAREAS WHERE ENVIADO = 'F' AND ULTIMO_CAMBIO_FECHA = "
                     "'2008-05-09 00:25:44'"),
              "15");
}

TEST_F(UpgradedDatabase, RemoteAccountsKeepOnlyHashes) {
    // Columns are joined with a bar, and null is written as <null>. An empty field between two
    // bars is therefore an empty string, which is what the clear password column must hold.
    const std::vector<std::string> accounts =
        rows(db(), "SELECT UUID, \"PASSWORD\", PASSWORD_HASH FROM USUARIOS ORDER BY UUID");
    // ASSERT and not EXPECT, because the lines below index both entries and must not run on a
    // shorter list.
    ASSERT_EQ(accounts.size(), 2u);
    // Five letters of the key and two bars make 7 characters with nothing between the bars, so the
    // hash starts at offset 7.
    EXPECT_EQ(accounts[0].substr(0, 7), "KOTAR||");
    EXPECT_TRUE(server::security::verifyPassword("remoto1", accounts[0].substr(7)));
    EXPECT_FALSE(server::security::verifyPassword("KOTAR", accounts[0].substr(7)));
    // The account shipped without a password gets none: it cannot log in
    // until one is set.
    EXPECT_EQ(accounts[1], "USUARIO||<null>");
}

TEST_F(UpgradedDatabase, SecurityItemsAreTheSeededTree) {
    // Compares with the list the seed is built from, so a row that is lost or added on the way to
    // the table shows up even when that list grows.
    EXPECT_EQ(count(db(), "SECURITY_ITEMS"), static_cast<int64_t>(seedSecurityItems().size()));
    const struct {
        const char* uuid;
        // One literal below is split after \xD1 because a hex escape takes in every hex digit that
        // follows, and the next letter, A, is one. Joining the two parts would change the
        // character.
        const char* expected;  // ID|parent|kind|ON_SYSTEM|description
    } cases[] = {
        {"SIR_REPORTS", "0|<null>|SK_REPORT|F|REPORTES"},
        {"SI_FEEDING", "92|SI_MASTER|SK_MODULE|P|REFRIGERIOS"},
        {"SI_HOUR_KINDS", "93|SI_MASTER|SK_MODULE|P|TIPOS DE HORARIOS"},
        {"SI_TABLES", "191|<null>|SK_MODULE|F|TABLAS"},
        {"SI_PAY_CONCEPTS", "218|SI_TABLES|SK_MODULE|F|CONCEPTOS DE GASTO"},
        {"SICFG_LOADF", "78|SICFG_RECEIPTS|SK_PROCESS|F|PLANILLAS DE CARGA"},
        {"SIF_USERPASSWORD",
         "47|SI_USERS|SK_FIELD|F|CONTRASE\xD1"
         "A DEL USUARIO"},
    };
    for (const auto& k : cases) {
        // The query returns five columns and the helper joins them with bars, so one string checks
        // the whole row. An item without a parent shows <null> in second place. Such roots drop
        // out of the inner join in the order check further down, which compares only real parent
        // and child pairs.
        EXPECT_EQ(scalar(db(), std::string("SELECT ID, TRIM(DEPENDS_ON_ITEM_UUID), "
                                           "TRIM(KIND_UUID), ON_SYSTEM, DESCRIPTION "
                                           "FROM SECURITY_ITEMS WHERE UUID = '") +
                                   k.uuid + "'"),
                  k.expected)
            << k.uuid;
    }
    // A parent always comes before its children in ID order.
    EXPECT_EQ(scalar(db(),
                     "SELECT COUNT(*) FROM SECURITY_ITEMS C JOIN SECURITY_ITEMS P "
                     "ON P.UUID = C.DEPENDS_ON_ITEM_UUID WHERE P.ID >= C.ID"),
              "0");
}

// A group without a value for an item is denied it (no grant means deny),
// and so is every account of the group: the administrators' group must
// hold its defaults on every seeded item.
TEST_F(UpgradedDatabase, AdministratorsHoldTheDefaultsOfEveryItem) {
    // MIN and MAX both being G leaves no room for another level within a kind. The counts 3 + 368
    // + 6 + 12 add up to 389, the full size of SECURITY_ACCESS in HoldsTheStartingRowsOfEveryStep,
    // so every seeded access row belongs to this group. A new item or kind detail changes both
    // tests.
    EXPECT_EQ(rows(db(),
                   "SELECT TRIM(I.KIND_UUID), COUNT(*), MIN(A.ACCESS_LEVEL), "
                   "MAX(A.ACCESS_LEVEL) FROM SECURITY_ACCESS A JOIN SECURITY_ITEMS I "
                   "ON I.UUID = A.SECURITY_ITEM_UUID WHERE A.USER_KIND = 'G' "
                   "AND A.USER_UUID = 'GRP_ADMINS' GROUP BY 1 ORDER BY 1"),
              (std::vector<std::string>{"SK_FIELD|3|G|G", "SK_MODULE|368|G|G", "SK_PROCESS|6|G|G",
                                        "SK_REPORT|12|G|G"}));
    // Every item has one value per kind detail of its kind, none twice.
    EXPECT_EQ(scalar(db(),
                     "SELECT COUNT(*) FROM SECURITY_ITEMS I JOIN SECURITY_KINDS_DETAIL D "
                     "ON D.KIND_UUID = I.KIND_UUID WHERE (SELECT COUNT(*) FROM SECURITY_ACCESS A "
                     "WHERE A.SECURITY_ITEM_UUID = I.UUID AND A.SECURITY_KIND_UUID = D.UUID "
                     "AND A.USER_UUID = 'GRP_ADMINS') <> 1"),
              "0");
    // The seeded administrator belongs to the group.
    EXPECT_EQ(scalar(db(),
                     "SELECT COUNT(*) FROM USER_GROUPS_LINKS WHERE PARENT_UUID = 'GRP_ADMINS' "
                     "AND CHILD_KIND = 'U' AND CHILD_UUID = 'USR_ADMIN'"),
              "1");
}

TEST_F(UpgradedDatabase, SavedFiltersCarryTheSeedingDay) {
    // An operand is a letter, the same as the field kind, followed by the value; dates are written
    // day, month, year. With the seed day 15 March 2024, D15032024 is that day and D14022024 is 30
    // days earlier: 15 days back to 29 February, as 2024 is a leap year, and 15 more to 14
    // February. I2024 is the seed day's year.
    const struct {
        const char* filter;
        // This name is local to the struct, so the call in the loop below still reaches the rows()
        // helper.
        std::vector<std::string> rows;  // order|kind|operator|operand|field|field kind
    } cases[] = {
        {"FQUILTERA_1", {"0|C|19|I30|ACCESS_DATETIME|I"}},
        {"FQUILTERA_2",
         {"0|C|4|D14022024|ACCESS_DATETIME|D", "1|E|1|<null>||<null>",
          "2|C|6|D15032024|ACCESS_DATETIME|D"}},
        {"FQUILTERA_3",
         {"0|C|4|D14022024|VALIDITY_BEGIN|D", "1|E|1|<null>||<null>",
          "2|C|6|D15032024|VALIDITY_BEGIN|D"}},
        {"FQUILTERA_6", {"0|C|22|I2024|ACCESS_DATETIME|I"}},
        {"FQUILTERA_7", {"0|C|22|I2024|DAY_DATE|I"}},
        {"FQUILTERA_9", {"0|C|24|<null>| EMPLOYEE_DISABLED = 'T' |<null>"}},
    };
    for (const auto& k : cases) {
        // The full list of a filter's items is compared in ITEM_ORDER, so a missing, extra or
        // misplaced item fails too.
        EXPECT_EQ(rows(db(), std::string("SELECT ITEM_ORDER, ITEM_KIND, ITEM_VALUES, LAST_VALUE, "
                                         "ITEM_FIELD, FIELD_KIND FROM SYSTEM_FILTERS_DETAIL "
                                         "WHERE SYSTEM_FILTER_UUID = '") +
                                 k.filter + "' ORDER BY ITEM_ORDER"),
                  k.rows)
            << k.filter;
    }
}

TEST_F(UpgradedDatabase, ArticleKindsHaveOneCostEach) {
    // GROUP BY lists only kinds that have a COST property. The single line means that the kind
    // with structure V has exactly one and the kind with structure S has none.
    EXPECT_EQ(rows(db(),
                   "SELECT TRIM(KIND_UUID), COUNT(*) FROM ART_KIND_DETAIL WHERE NAME = 'COST' "
                   "GROUP BY 1"),
              (std::vector<std::string>{"*0doE6ibWHW2S0OY2U3NvK|1"}));
    EXPECT_EQ(rows(db(),
                   "SELECT TRIM(UUID), BASE_TABLE, STRUCTURE, KIND_STATUS FROM ART_KINDS "
                   "ORDER BY 1"),
              (std::vector<std::string>{"!Ql2WAnVs9i2RJCKfkSnzN|GORVIX_ITEMS|S|T",
                                        "*0doE6ibWHW2S0OY2U3NvK|NIBROK_ITEMS|V|T"}));
    // The description is a text blob, so it is cast to a string to be compared. The carriage
    // returns and the blank at the end belong to the stored text and must match exactly.
    EXPECT_EQ(scalar(db(),
                     "SELECT CAST(RDB$DESCRIPTION AS VARCHAR(200)) FROM RDB$RELATION_FIELDS "
                     "WHERE RDB$RELATION_NAME = 'ART_KINDS' AND RDB$FIELD_NAME = 'STRUCTURE'"),
              "'S' : Simple \r'V' : Vectorial \r'M' : Matricial ");
}

// The second framework's trigger stamps a change with the session named by
// SET_USER_SESSION, unless the statement sets ENVIADO itself.
TEST_F(UpgradedDatabase, FrameworkTriggersStampChanges) {
    // All statements and reads share this transaction, so each read sees the uncommitted changes
    // before it, and the rollback at the end returns the shared database to its seeded state.
    DbTransaction tx(db().attachment());
    auto exec = [&tx](std::string_view sql) {
        TInterfaseDataset ds(tx, sql);
        ds.ExecSQL();
    };
    // Tells a missing row, a null and a value apart, so a failure shows which of the three was
    // found.
    auto value = [&tx](std::string_view sql) {
        TInterfaseDataset ds(tx, sql);
        ds.Open();
        return ds.Eof() ? std::string("<no row>")
                        : (ds.FieldIsNull(0) ? std::string("<null>") : ds.FieldAsString(0));
    };
    // No session has been named yet, so the trigger stamps the time but leaves the session null.
    // CONFIGURACION starts empty, which lets the next query read this row without a WHERE.
    exec("INSERT INTO CONFIGURACION (UUID, CLAVE, VALOR) VALUES ('C1', 'K', 'V')");
    EXPECT_EQ(value("SELECT ENVIADO || '|' || COALESCE(ULTIMO_CAMBIO_SESION, '<null>') || '|' || "
                    "IIF(ULTIMO_CAMBIO_FECHA IS NULL, 'no', 'stamped') FROM CONFIGURACION"),
              "F|<null>|stamped");
    // The name stays in force for the statements that follow: both the insert of C2 and the last
    // update of TAREAS are stamped with it.
    exec("EXECUTE PROCEDURE SET_USER_SESSION('SESSION_A')");
    exec("INSERT INTO CONFIGURACION (UUID, CLAVE, VALOR) VALUES ('C2', 'K2', 'V')");
    EXPECT_EQ(value("SELECT ULTIMO_CAMBIO_SESION FROM CONFIGURACION WHERE UUID = 'C2'"),
              "SESSION_A");
    // This statement sets ENVIADO itself, so the time and session that came with the seed must
    // survive even though a session is now named.
    exec("UPDATE TAREAS SET ENVIADO = 'T' WHERE UUID = '0yH0Xt9r3CUIprrH16bLUf'");
    EXPECT_EQ(value("SELECT ULTIMO_CAMBIO_FECHA || '|' || ULTIMO_CAMBIO_SESION FROM TAREAS "
                    "WHERE UUID = '0yH0Xt9r3CUIprrH16bLUf'"),
              "2008-05-09 00:25:44.0000|0LDzZgoXAWcopu4WXoFpPq");
    // A different row, and ENVIADO is not mentioned, so this time the trigger replaces the seed's
    // session with SESSION_A.
    exec("UPDATE TAREAS SET NOMBRE = 'X' WHERE UUID = '1Ojf*LfgNZa2w28F!fT313'");
    EXPECT_EQ(value("SELECT ENVIADO || '|' || ULTIMO_CAMBIO_SESION FROM TAREAS "
                    "WHERE UUID = '1Ojf*LfgNZa2w28F!fT313'"),
              "F|SESSION_A");
    tx.rollback();
}

// ART_STOCK follows the movements: insert, quantity change, move to another
// branch or allotment (whose stock row is made when missing), delete.
TEST_F(UpgradedDatabase, StockTriggersFollowTheMovements) {
    // Fifty characters check that the triggers carry a long allotment from the movement to the
    // stock row uncut. Both columns must have the same width for this, which
    // HasTheColumnsTheLaterStepsAdd verifies.
    const std::string longLot(50, 'L');
    // The steps build on each other, so their order matters. M1 adds 5 and M2 adds 3, giving 8; M1
    // falling to 2 gives 8 - 5 + 2 = 5. Moving M2 to B2 leaves 2 in B1 and makes a row with 3. The
    // long allotment then takes M1's 2, and I2 gets M2's new quantity of 4 while the old row loses
    // 3. Deleting M2 brings that 4 to 0.
    const struct {
        std::string statement;
        // The whole of ART_STOCK after the step, not just the rows it touched. A row whose stock
        // falls to 0 stays in the table, so it has to be listed in every later step.
        std::vector<std::string> stock;  // ITEM|BRANCH|ALLOTMENT|STOCK
    } steps[] = {
        {"INSERT INTO ART_STOCK_MOVEMENTS (UUID, ITEM_UUID, BRANCH_UUID, ALLOTMENT, QUANTITY) "
         "VALUES ('M1', 'I1', 'B1', 'L1', 5)",
         {"I1|B1|L1|5.00"}},
        {"INSERT INTO ART_STOCK_MOVEMENTS (UUID, ITEM_UUID, BRANCH_UUID, ALLOTMENT, QUANTITY) "
         "VALUES ('M2', 'I1', 'B1', 'L1', 3)",
         {"I1|B1|L1|8.00"}},
        {"UPDATE ART_STOCK_MOVEMENTS SET QUANTITY = 2 WHERE UUID = 'M1'", {"I1|B1|L1|5.00"}},
        {"UPDATE ART_STOCK_MOVEMENTS SET BRANCH_UUID = 'B2' WHERE UUID = 'M2'",
         {"I1|B1|L1|2.00", "I1|B2|L1|3.00"}},
        {"UPDATE ART_STOCK_MOVEMENTS SET ALLOTMENT = '" + longLot + "' WHERE UUID = 'M1'",
         {"I1|B1|L1|0.00", "I1|B1|" + longLot + "|2.00", "I1|B2|L1|3.00"}},
        {"UPDATE ART_STOCK_MOVEMENTS SET ITEM_UUID = 'I2', QUANTITY = 4 WHERE UUID = 'M2'",
         {"I1|B1|L1|0.00", "I1|B1|" + longLot + "|2.00", "I1|B2|L1|0.00", "I2|B2|L1|4.00"}},
        {"DELETE FROM ART_STOCK_MOVEMENTS WHERE UUID = 'M2'",
         {"I1|B1|L1|0.00", "I1|B1|" + longLot + "|2.00", "I1|B2|L1|0.00", "I2|B2|L1|0.00"}},
    };
    DbTransaction tx(db().attachment());
    for (const auto& step : steps) {
        {
            TInterfaseDataset ds(tx, step.statement);
            ds.ExecSQL();
        }
        TInterfaseDataset stock(tx,
                                "SELECT TRIM(ITEM_UUID), TRIM(BRANCH_UUID), ALLOTMENT, STOCK "
                                "FROM ART_STOCK ORDER BY 1, 2, 3");
        stock.Open();
        std::vector<std::string> found;
        // The guard ends the loop after 100 rows, so a cursor that never reports its end fails the
        // comparison instead of hanging the test. The longest expected list has 4 rows.
        for (int guard = 0; !stock.Eof() && guard < 100; ++guard, stock.Next()) {
            found.push_back(stock.FieldAsString(0) + "|" + stock.FieldAsString(1) + "|" +
                            stock.FieldAsString(2) + "|" + stock.FieldAsString(3));
        }
        EXPECT_EQ(found, step.stock) << step.statement;
    }
    // None of the inserts gives MOVEMENT_ORDER, so the database has to fill it in. Only M1 is left
    // to be checked here, as the last step deleted M2.
    TInterfaseDataset numbers(tx,
                              "SELECT COUNT(*) FROM ART_STOCK_MOVEMENTS WHERE MOVEMENT_ORDER IS "
                              "NULL");
    numbers.Open();
    EXPECT_EQ(numbers.FieldAsInt64(0), 0);
    // Removes the movements and stock rows again, since other tests of the suite expect ART_STOCK
    // to be empty.
    tx.rollback();
}

TEST_F(UpgradedDatabase, SecondStartChangesNothing) {
    // The state is recorded at the start of this test, so the comparison does not depend on which
    // tests ran before it.
    const std::vector<std::string> listing = catalogueListing(db());
    const std::vector<std::string> counts = allRowCounts(db());
    // Row counts would not reveal a password hashed a second time, so the text of the hashes is
    // compared too. LIST skips nulls, and only one account has a hash, so the order of the rows
    // cannot alter the result.
    const std::string hashes = scalar(db(), "SELECT LIST(PASSWORD_HASH, ' ') FROM USUARIOS");
    {
        // Uses the same settings as the first start, remote password included, to show that
        // supplying it again leaves the stored hash alone. The inner block ends the controller and
        // its transaction before the state is read again.
        DbTransaction tx(db().attachment());
        TDBVersionController controller(tx, defaultSchemaPlan(), s_settings);
        // Asked before UpgradeDatabase runs: on a database that already has its tables, the
        // controller must not report having created the base schema.
        EXPECT_FALSE(controller.BaseSchemaCreated());
        controller.UpgradeDatabase();
        EXPECT_EQ(controller.DbVersion(), 279);
    }
    EXPECT_EQ(catalogueListing(db()), listing);
    EXPECT_EQ(allRowCounts(db()), counts);
    EXPECT_EQ(scalar(db(), "SELECT LIST(PASSWORD_HASH, ' ') FROM USUARIOS"), hashes);
}

}  // namespace
}  // namespace server::schema
