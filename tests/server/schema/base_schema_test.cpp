// A new main database made by the version controller: its tables, columns,
// domains, external functions (called through SQL), keys, seed rows (texts as ISO-8859-1 bytes,
// passwords only as hashes), and its generators, triggers and defaults at
// work.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/date_time.h"
#include "server/core/db/db_error.h"
#include "server/core/security/password_hash.h"
#include "server/schema/db_version_controller.h"
#include "tests/server/schema/schema_test_support.h"

namespace server::schema {
namespace {

using server::db::DbError;
using server::db::DbErrorKind;
using server::db::DbTransaction;
using testing::count;
using testing::exec;
using testing::rows;
using testing::scalar;
using testing::TestDatabase;

// One database made once, by the base schema alone, for the read-only
// checks of this file.
class NewDatabase : public ::testing::Test {
  protected:
    // Runs once before the first test of this fixture. Each test gets a fixture object of its own,
    // so whatever they share has to be static.
    static void SetUpTestSuite() {
        s_db = new TestDatabase;
        DbTransaction tx(s_db->attachment());
        TDBVersionController controller(tx, testing::basePlan());
        // Read before UpgradeDatabase and expected to be true: the base schema is already there by
        // this point, and the upgrade is not what makes it.
        s_baseCreated = controller.BaseSchemaCreated();
        controller.UpgradeDatabase();
        // Copied out because the controller and its transaction end with this function.
        s_dbVersion = controller.DbVersion();
        s_dbcVersion = controller.DbcVersion();
    }
    static void TearDownTestSuite() {
        delete s_db;
        // Cleared so that no dangling pointer outlives the database.
        s_db = nullptr;
    }
    // Handed out as const. The tests share this one database, so one that wrote to it would change
    // what the others see; tests that write use NewDatabaseWrites.
    static const TestDatabase& db() { return *s_db; }

    static inline TestDatabase* s_db = nullptr;
    static inline bool s_baseCreated = false;
    static inline int s_dbVersion = 0;
    static inline int s_dbcVersion = 0;
};

TEST_F(NewDatabase, StartsAtTheBaseVersions) {
    EXPECT_TRUE(s_baseCreated);
    EXPECT_EQ(s_dbVersion, 252);
    EXPECT_EQ(s_dbcVersion, 24);
    // The versions the controller reports must also be the ones stored. DBCVERSION sorts first
    // because C comes before V.
    EXPECT_EQ(rows(db(),
                   "SELECT \"KEY\", \"VALUE\" FROM SYSCONFIG WHERE ROOT = 'S' AND OWNER = 'SYSTEM' "
                   "AND \"KEY\" IN ('DBVERSION', 'DBCVERSION') ORDER BY 1"),
              (std::vector<std::string>{"DBCVERSION|24", "DBVERSION|252"}));
}

TEST_F(NewDatabase, HasExactlyTheFortyNineBaseTables) {
    // Kept in the order the query returns, which is by character code: S comes before the
    // underscore, so EMPLOYEES precedes EMPLOYEE_ACCESSES and PERSONS precedes PERSON_ADDRESS. A
    // new table has to be added at its place in that order.
    const std::vector<std::string> expected = {
        "ADDRESS_CITY",
        "ADDRESS_COUNTRY",
        "ADDRESS_DISTRICT",
        "ADDRESS_KINDS",
        "ADDRESS_ROAD",
        "ADDRESS_STATE",
        "ANOMALIES",
        "BRANCHES",
        "CIVIL_STATES",
        "CLOCK_EVENTS",
        "COMPUTERS",
        "EMPLOYEES",
        "EMPLOYEE_ACCESSES",
        "EMPLOYEE_ACCESSES_MASK_TYPES",
        "EMPLOYEE_CARDS",
        "EMPLOYEE_FURLOUGHS",
        "EMPLOYEE_GROUPS",
        "EMPLOYEE_GROUPS_DETAIL",
        "EMPLOYEE_HOURS_KIND",
        "EMPLOYEE_HOURS_KIND_DETAIL",
        "EMPLOYEE_OBSERVATIONS",
        "EMPLOYEE_OBSERVATIONS_KINDS",
        "EMPLOYEE_SECTORS",
        "HOLIDAYS",
        "HOLIDAYS_YEAR",
        "IDENTIFICATION_KINDS",
        "NODES",
        "NODES_LINKS",
        "NODES_LINKS_DISK",
        "NODES_LINKS_FTP",
        "NODES_LINKS_ONDEMAND",
        "NODES_LINKS_ONLINE",
        "PERSONS",
        "PERSON_ADDRESS",
        "PERSON_PHONE",
        "PHONE_KINDS",
        "SECURITY_ACCESS",
        "SECURITY_BASIC_KINDS",
        "SECURITY_ITEMS",
        "SECURITY_KINDS",
        "SECURITY_KINDS_DETAIL",
        "SESSIONS",
        "SYSCONFIG",
        "SYSTEM_CRON_TASKS",
        "SYSTEM_FILTERS",
        "SYSTEM_FILTERS_DETAIL",
        "USERS",
        "USER_GROUPS",
        "USER_GROUPS_LINKS",
    };
    // Checks the list itself, so that a slip made while editing it is not taken for a fault in the
    // schema.
    ASSERT_EQ(expected.size(), 49u);
    // Compares the whole list, so a missing, extra or renamed table fails. The system flag may be
    // null for user tables, hence the COALESCE. Firebird keeps views in RDB$RELATIONS too, so a
    // view would show up here as well.
    EXPECT_EQ(rows(db(),
                   "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                   "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"),
              expected);
}

TEST_F(NewDatabase, TablesHaveTheirColumnsInOrder) {
    // These 20 tables hold 156 columns. The total of 329 checked at the end covers the other 29
    // tables, which share the remaining 173; a column added to any table must be reflected there.
    const struct {
        const char* table;
        int columns;
        const char* firstAndLast;
    } cases[] = {
        {"ADDRESS_COUNTRY", 6, "UUID..STATUS"},
        {"COMPUTERS", 2, "UUID..DESCRIPTION"},
        {"IDENTIFICATION_KINDS", 3, "UUID..DESCRIPTION"},
        {"PERSONS", 12, "UUID..OLD_ID"},
        {"PERSON_ADDRESS", 14, "UUID..STATUS"},
        {"NODES_LINKS_ONDEMAND", 5, "UUID..CONNECTION_PASSWORD"},
        {"EMPLOYEES", 12, "UUID..EMPLOYEE_DISABLED"},
        {"EMPLOYEE_CARDS", 8, "UUID..CHANGE_TIMESTAMP"},
        {"EMPLOYEE_ACCESSES", 9, "UUID..REAL_ACCESS"},
        {"EMPLOYEE_HOURS_KIND", 10, "UUID..START_DATE"},
        {"EMPLOYEE_HOURS_KIND_DETAIL", 5, "UUID..DURATION"},
        {"EMPLOYEE_GROUPS_DETAIL", 3, "UUID..EMPLOYEE_GROUP_UUID"},
        {"CLOCK_EVENTS", 9, "UUID..CHANGE_TIMESTAMP"},
        {"SYSCONFIG", 4, "ROOT..VALUE"},
        {"SYSTEM_FILTERS_DETAIL", 8, "SYSTEM_FILTER_UUID..FIELD_KIND"},
        {"SYSTEM_CRON_TASKS", 15, "UUID..TASK_PRIORITY"},
        {"USERS", 12, "UUID..PASSWORD_HASH"},  // 11 columns and the hash of this system
        {"SESSIONS", 7, "UUID..BRANCH_ID"},
        {"SECURITY_ITEMS", 6, "UUID..ON_SYSTEM"},
        {"SECURITY_ACCESS", 6, "UUID..SECURITY_ITEM_UUID"},
    };
    // The columns are read by position, so a column added before the first or after the last
    // changes the pair of names, and one added between them changes the count.
    for (const auto& c : cases) {
        const std::vector<std::string> columns =
            rows(db(), std::string("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
                                   "WHERE RDB$RELATION_NAME = '") +
                           c.table + "' ORDER BY RDB$FIELD_POSITION");
        // Asserted because front() and back() below need at least one column; a misspelt table
        // name would give none.
        ASSERT_EQ(static_cast<int>(columns.size()), c.columns) << c.table;
        EXPECT_EQ(columns.front() + ".." + columns.back(), c.firstAndLast) << c.table;
    }
    // The column count of every base table adds up to the documented layout.
    EXPECT_EQ(scalar(db(),
                     "SELECT COUNT(*) FROM RDB$RELATION_FIELDS RF JOIN RDB$RELATIONS R "
                     "ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
                     "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0"),
              "329");
}

// These domains are named like built-in types. In SQL the quoted name means the domain and the
// bare word the engine's type, so a lost quote would silently change a column. BOOLEAN, for one,
// is here a single character with default 'F'.
TEST_F(NewDatabase, ReservedDomainsKeepTheirOwnTypes) {
    // RDB$FIELD_TYPE: 7 SMALLINT, 8 INTEGER, 12 DATE, 13 TIME, 14 CHAR, 23 BOOLEAN.
    EXPECT_EQ(rows(db(),
                   "SELECT TRIM(RDB$FIELD_NAME), RDB$FIELD_TYPE, RDB$FIELD_LENGTH, "
                   "CAST(RDB$DEFAULT_SOURCE AS VARCHAR(40)) FROM RDB$FIELDS WHERE RDB$FIELD_NAME "
                   "IN ('BOOLEAN', 'DATE', 'INTEGER', 'SMALLINT', 'TIME', 'STATUS') ORDER BY 1"),
              (std::vector<std::string>{"BOOLEAN|14|1|DEFAULT 'F'", "DATE|12|4|<null>",
                                        "INTEGER|8|4|<null>", "SMALLINT|7|2|<null>",
                                        "STATUS|14|1|DEFAULT 'A'", "TIME|13|4|<null>"}));
    // Flag columns use the domain, not the engine's boolean.
    EXPECT_EQ(scalar(db(),
                     "SELECT TRIM(RDB$FIELD_SOURCE) FROM RDB$RELATION_FIELDS "
                     "WHERE RDB$RELATION_NAME = 'PERSON_ADDRESS' AND RDB$FIELD_NAME = 'DEFAULT'"),
              "BOOLEAN");
    // Firebird makes a domain of its own, named with RDB$, for each column typed directly. Leaving
    // those out counts the declared domains only.
    EXPECT_EQ(scalar(db(),
                     "SELECT COUNT(*) FROM RDB$FIELDS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                     "AND RDB$FIELD_NAME NOT STARTING WITH 'RDB$'"),
              "30");
    // Type 23 is the engine's boolean, and no column of a user table may have it.
    EXPECT_EQ(scalar(db(),
                     "SELECT COUNT(*) FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F "
                     "ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE JOIN RDB$RELATIONS R "
                     "ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
                     "WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND F.RDB$FIELD_TYPE = 23"),
              "0");
}

TEST_F(NewDatabase, DeclaresTheExternalFunctions) {
    // The last figure is the position of the argument that carries the result. GUID_TO_UUID takes
    // its input first and answers through the second; the other two take nothing and answer
    // through the first. The query has no filter, so a fourth function would fail the test.
    EXPECT_EQ(rows(db(),
                   "SELECT TRIM(RDB$FUNCTION_NAME), TRIM(RDB$MODULE_NAME), TRIM(RDB$ENTRYPOINT), "
                   "RDB$RETURN_ARGUMENT FROM RDB$FUNCTIONS ORDER BY 1"),
              (std::vector<std::string>{"GUID_CREATE|uuidlib|fn_guid_create|1",
                                        "GUID_TO_UUID|uuidlib|fn_squash_guid|2",
                                        "UUID_CREATE|uuidlib|fn_uuid_create|1"}));
}

// The engine loads the declared library (scripts/install-udf puts it where
// the engine looks): each function answers through SQL.
TEST_F(NewDatabase, TheDeclaredExternalFunctionsAnswerThroughSql) {
    // A fixed input with a known answer, so a library that encodes the key differently is noticed.
    EXPECT_EQ(scalar(db(),
                     "SELECT GUID_TO_UUID('01234567-89AB-CDEF-0123-456789ABCDEF') FROM "
                     "RDB$DATABASE"),
              "*3NsafnSwX!QrjWOg*6oJb");
    // A new key cannot be compared with a fixed text, so its length is checked, and then that a
    // second call gives another key.
    const std::string made = scalar(db(), "SELECT UUID_CREATE() FROM RDB$DATABASE");
    EXPECT_EQ(made.size(), 22u) << made;
    EXPECT_NE(made, scalar(db(), "SELECT UUID_CREATE() FROM RDB$DATABASE"));
    // 32 hexadecimal digits and 4 hyphens make 36, with no braces around them.
    EXPECT_EQ(scalar(db(), "SELECT CHAR_LENGTH(GUID_CREATE()) FROM RDB$DATABASE"), "36");
}

TEST_F(NewDatabase, HoldsExactlyTheSeedRows) {
    // Seventeen tables are seeded and the last seven must start empty. A seed row added or removed
    // has to be matched by its count here.
    const struct {
        const char* table;
        int64_t rows;
    } cases[] = {
        {"ADDRESS_KINDS", 5},
        {"IDENTIFICATION_KINDS", 3},
        {"PHONE_KINDS", 5},
        {"PERSONS", 3},
        {"EMPLOYEE_ACCESSES_MASK_TYPES", 1},
        {"EMPLOYEE_OBSERVATIONS_KINDS", 1},
        {"EMPLOYEE_SECTORS", 7},
        {"SYSCONFIG", 15},
        {"SYSTEM_FILTERS", 9},
        {"SYSTEM_FILTERS_DETAIL", 15},
        {"USERS", 2},
        {"USER_GROUPS", 1},
        {"USER_GROUPS_LINKS", 1},
        {"SECURITY_BASIC_KINDS", 15},
        {"SECURITY_KINDS", 11},
        {"SECURITY_KINDS_DETAIL", 18},
        {"SECURITY_ITEMS", 57},
        {"ANOMALIES", 0},
        {"EMPLOYEES", 0},
        {"EMPLOYEE_HOURS_KIND", 0},
        {"HOLIDAYS", 0},
        {"EMPLOYEE_GROUPS", 0},
        {"SESSIONS", 0},
        {"SECURITY_ACCESS", 0},
    };
    // The table's name is added to the message, as the counts alone would not tell which case
    // failed.
    for (const auto& c : cases) EXPECT_EQ(count(db(), c.table), c.rows) << c.table;
    // The brackets make an empty text visible. A null mask would turn the whole expression null,
    // so [] proves the mask is empty and not null.
    EXPECT_EQ(
        scalar(db(), "SELECT '[' || MASK || ']' FROM IDENTIFICATION_KINDS WHERE UUID = 'DNI'"),
        "[]");
    // The key is not trimmed in this query, so the expected texts carry its padding: PERSON_FINAL
    // has 12 characters and 10 spaces follow to fill 22.
    EXPECT_EQ(
        rows(db(), "SELECT UUID, CODE FROM PERSONS ORDER BY UUID"),
        (std::vector<std::string>{"PERSON_FINAL          |CFINAL", "USR_ADMIN             |KOTAR",
                                  "USR_DEMO              |KUVA"}));
}

TEST_F(NewDatabase, AccentedSeedTextsAreSingleIso88591Bytes) {
    // OCTET_LENGTH counts bytes: "Ultimos N días" has 14 characters and must take 14, where UTF-8
    // would take 15. Some literals are split because a hexadecimal escape takes in every hex digit
    // after it: \xED followed directly by "as" would swallow the a. The o after \xF1 is no hex
    // digit, so that text needs no split.
    const struct {
        const char* query;
        const char* bytes;
        int length;
    } cases[] = {
        {"SELECT NAME, OCTET_LENGTH(NAME) FROM SYSTEM_FILTERS WHERE UUID = 'FQUILTERA_1'",
         "Ultimos N d\xED"
         "as",
         14},
        {"SELECT NAME, OCTET_LENGTH(NAME) FROM SYSTEM_FILTERS WHERE UUID = 'FQUILTERA_6'",
         "Fichadas de un a\xF1o", 18},
        {"SELECT DESCRIPTION, OCTET_LENGTH(DESCRIPTION) FROM SECURITY_ITEMS "
         "WHERE UUID = 'SIF_USERPASSWORD'",
         "CONTRASE\xD1"
         "A DEL USUARIO",
         22},
        {"SELECT DESCRIPTION, OCTET_LENGTH(DESCRIPTION) FROM SECURITY_ITEMS "
         "WHERE UUID = 'SI_USER_CHANGEPASS'",
         "CAMBIO DE CONTRASE\xD1"
         "A",
         20},
    };
    for (const auto& c : cases) {
        // std::string takes the literal byte for byte, so the comparison does not depend on a
        // character set.
        EXPECT_EQ(scalar(db(), c.query), std::string(c.bytes) + "|" + std::to_string(c.length))
            << c.query;
    }
}

TEST_F(NewDatabase, SeedValuesKeepTheirTypes) {
    // The 22 letters U stand between double quotes that belong to the value. With them the mask
    // has 52 characters; losing the quotes would give 50.
    EXPECT_EQ(scalar(db(),
                     "SELECT MASK, CHAR_LENGTH(MASK), CHANGE_SESSION FROM "
                     "EMPLOYEE_ACCESSES_MASK_TYPES WHERE UUID = 'DEFAULT'"),
              "YYYYMMDD;HHNNSS;TTTTT;CCC;R;\"UUUUUUUUUUUUUUUUUUUUUU\"|52|*onOt86ri7b2dQ*hLfhPzH");
    // EXTRACT gives plain numbers without leading zeros, so three seconds read as 3 and not 03.
    // Seconds come with a fraction, which the cast to INTEGER removes.
    EXPECT_EQ(scalar(db(),
                     "SELECT EXTRACT(YEAR FROM CHANGE_TIMESTAMP) || '-' || "
                     "EXTRACT(MONTH FROM CHANGE_TIMESTAMP) || '-' || "
                     "EXTRACT(DAY FROM CHANGE_TIMESTAMP) || ' ' || "
                     "EXTRACT(HOUR FROM CHANGE_TIMESTAMP) || ':' || "
                     "EXTRACT(MINUTE FROM CHANGE_TIMESTAMP) || ':' || "
                     "CAST(EXTRACT(SECOND FROM CHANGE_TIMESTAMP) AS INTEGER) "
                     "FROM EMPLOYEE_ACCESSES_MASK_TYPES WHERE UUID = 'DEFAULT'"),
              "2004-10-27 11:47:3");
    EXPECT_EQ(
        scalar(db(), "SELECT COLOR FROM EMPLOYEE_OBSERVATIONS_KINDS WHERE UUID = 'EMERGENCIA'"),
        "255");
    // One seeded person has no change time, and it must stay null rather than be filled in with a
    // default.
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM PERSONS WHERE CHANGE_TIMESTAMP IS NULL"), "1");
    // Tells null from empty: COALESCE writes null as <null>, and the brackets show an empty text
    // as []. Item 1 has a null LAST_VALUE but an empty ITEM_FIELD, and the seed has to keep that
    // difference.
    EXPECT_EQ(rows(db(),
                   "SELECT ITEM_ORDER, ITEM_KIND, COALESCE(LAST_VALUE, '<null>'), "
                   "'[' || ITEM_FIELD || ']', TRIM(COALESCE(FIELD_KIND, '<null>')) "
                   "FROM SYSTEM_FILTERS_DETAIL WHERE SYSTEM_FILTER_UUID = 'FQUILTERA_2' "
                   "ORDER BY ITEM_ORDER"),
              (std::vector<std::string>{"0|C|D16032007|[ACCESS_DATETIME]|D", "1|E|<null>|[]|<null>",
                                        "2|C|D15042007|[ACCESS_DATETIME]|D"}));
    EXPECT_EQ(scalar(db(), "SELECT ON_SYSTEM FROM SECURITY_ITEMS WHERE UUID = 'SI_MASTER'"), "P");
    // The setting is stored as text, so the date in front and the hour without a leading zero are
    // part of the value.
    EXPECT_EQ(
        scalar(db(), "SELECT \"VALUE\" FROM SYSCONFIG WHERE \"KEY\" = '/CONFIG/CLOCK/VERIFY_TIME'"),
        "30/12/1899 0:30:00");
}

TEST_F(NewDatabase, AccountsKeepOnlyPasswordHashes) {
    // USERPASSWORD is empty rather than null, as the brackets show; the hash column alone serves
    // to check a password.
    EXPECT_EQ(rows(db(),
                   "SELECT UUID, USERID, '[' || USERPASSWORD || ']', ENABLED, INTERNAL "
                   "FROM USERS ORDER BY UUID"),
              (std::vector<std::string>{"USR_ADMIN             |KOTAR|[]|T|F",
                                        "USR_DEMO              |KUVA|[]|T|T"}));
    const std::string admin =
        scalar(db(), "SELECT PASSWORD_HASH FROM USERS WHERE UUID = 'USR_ADMIN'");
    const std::string demo =
        scalar(db(), "SELECT PASSWORD_HASH FROM USERS WHERE UUID = 'USR_DEMO'");
    // The first two checks differ only in case and both pass, so passwords are matched without
    // regard to case. Each hash must also refuse the other account's password.
    EXPECT_TRUE(server::security::verifyPassword("KOTAR", admin));
    EXPECT_TRUE(server::security::verifyPassword("kotar", admin));
    EXPECT_FALSE(server::security::verifyPassword("KUVA", admin));
    EXPECT_TRUE(server::security::verifyPassword("kuva", demo));
    EXPECT_FALSE(server::security::verifyPassword("KOTAR", demo));
    // The query has no filter: this is the only link, so USR_DEMO belongs to no group. The spaces
    // are the padding of the key columns.
    EXPECT_EQ(rows(db(), "SELECT PARENT_UUID, CHILD_KIND, CHILD_UUID FROM USER_GROUPS_LINKS"),
              (std::vector<std::string>{"GRP_ADMINS            |U|USR_ADMIN             "}));
    // Each account has its person of the same key.
    EXPECT_EQ(scalar(db(), "SELECT COUNT(*) FROM USERS U JOIN PERSONS P ON P.UUID = U.UUID"), "2");
}

// The last check calls GEN_ID with a step of 0, which reads a generator without moving it.
TEST_F(NewDatabase, KeysIndexesAndTriggersAreInPlace) {
    // 49 tables less 2 gives 47. The two without a primary key have a unique index instead,
    // checked next.
    EXPECT_EQ(scalar(db(),
                     "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS "
                     "WHERE RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'"),
              "47");  // every base table but PERSONS and SYSCONFIG
    // The flag is 1 for a unique index and may be null for others, hence the COALESCE.
    // SECURITY_ITEMS has a plain index on ID, so repeated numbers are allowed there.
    EXPECT_EQ(rows(db(),
                   "SELECT TRIM(RDB$INDEX_NAME), COALESCE(RDB$UNIQUE_FLAG, 0) FROM RDB$INDICES "
                   "WHERE RDB$INDEX_NAME IN ('SYSCONFIG_IDX', 'IX_SECURITY_ITEMS_ID', "
                   "'UNQ_PERSONS_CODE') ORDER BY 1"),
              (std::vector<std::string>{"IX_SECURITY_ITEMS_ID|0", "SYSCONFIG_IDX|1",
                                        "UNQ_PERSONS_CODE|1"}));
    // Type 1 is a trigger that runs before an insert, early enough to fill in a missing ID.
    EXPECT_EQ(rows(db(),
                   "SELECT TRIM(RDB$TRIGGER_NAME), TRIM(RDB$RELATION_NAME), RDB$TRIGGER_TYPE, "
                   "RDB$TRIGGER_SEQUENCE FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
                   "ORDER BY 1"),
              (std::vector<std::string>{"SECURITY_ITEMS_BI|SECURITY_ITEMS|1|0",
                                        "SESSIONS_BI|SESSIONS|1|0"}));
    // The seed rows gave explicit numbers: the generators have not moved.
    EXPECT_EQ(scalar(db(),
                     "SELECT GEN_ID(GEN_SESSIONS_ID, 0) || '|' || GEN_ID(GEN_SECURITY_ITEMS_ID, 0) "
                     "FROM RDB$DATABASE"),
              "0|0");
}

// Writes go to a database of their own.
class NewDatabaseWrites : public ::testing::Test {
  protected:
    // Runs before each test, so each one starts from a freshly made database and finds no rows
    // left by another. The transaction ends here, before the test sends its first statement.
    void SetUp() override {
        DbTransaction tx(m_db.attachment());
        TDBVersionController controller(tx, testing::basePlan());
        controller.UpgradeDatabase();
    }
    TestDatabase m_db;
};

TEST_F(NewDatabaseWrites, TriggersNumberRowsWithoutId) {
    exec(m_db, "INSERT INTO SESSIONS (UUID) VALUES ('S1')");
    exec(m_db, "INSERT INTO SESSIONS (UUID) VALUES ('S2')");
    // A number given explicitly is kept; the trigger acts only on rows that come without one.
    exec(m_db, "INSERT INTO SESSIONS (UUID, ID) VALUES ('S3', 100)");
    EXPECT_EQ(rows(m_db, "SELECT TRIM(UUID), ID FROM SESSIONS ORDER BY UUID"),
              (std::vector<std::string>{"S1|1", "S2|2", "S3|100"}));
    exec(m_db, "INSERT INTO SECURITY_ITEMS (UUID, DESCRIPTION) VALUES ('SI_NEW', 'X')");
    // SECURITY_ITEMS counts with a generator of its own, so this is 1 although SESSIONS has
    // already used 1 and 2.
    EXPECT_EQ(scalar(m_db, "SELECT ID FROM SECURITY_ITEMS WHERE UUID = 'SI_NEW'"), "1");
    // The index on ID is not unique: a seeded number may repeat.
    exec(m_db, "INSERT INTO SECURITY_ITEMS (UUID, ID) VALUES ('SI_TWIN', 2)");
    // One seeded row and the new one.
    EXPECT_EQ(scalar(m_db, "SELECT COUNT(*) FROM SECURITY_ITEMS WHERE ID = 2"), "2");
}

TEST_F(NewDatabaseWrites, DomainsGiveDefaultsAndRefuseBadFlags) {
    exec(m_db, "INSERT INTO ANOMALIES (UUID, DESCRIPTION) VALUES ('A1', 'X')");
    // Neither column was given: JUSTIFIED takes F and STATUS takes A, joined here as FA.
    EXPECT_EQ(scalar(m_db, "SELECT JUSTIFIED || STATUS FROM ANOMALIES WHERE UUID = 'A1'"), "FA");
    exec(m_db, "INSERT INTO ANOMALIES (UUID, JUSTIFIED) VALUES ('A2', 'T')");
    EXPECT_EQ(scalar(m_db, "SELECT JUSTIFIED FROM ANOMALIES WHERE UUID = 'A2'"), "T");
    // The domain takes T, as the row before shows, but not another letter such as X.
    EXPECT_THROW(exec(m_db, "INSERT INTO ANOMALIES (UUID, JUSTIFIED) VALUES ('A3', 'X')"), DbError);
    // A default fills in a column that is left out, not one set to NULL explicitly, so this NULL
    // reaches the domain and is refused.
    EXPECT_THROW(exec(m_db, "INSERT INTO ANOMALIES (UUID, STATUS) VALUES ('A4', NULL)"), DbError);
    // A column typed "INTEGER" (domain) and one typed INTEGER (built-in).
    exec(m_db,
         "INSERT INTO EMPLOYEE_HOURS_KIND (UUID, INIT_DAY, KIND) "
         "VALUES ('H1', 2147483647, -2147483648)");
    // The largest and the smallest 32-bit value come back unchanged, so both columns hold the full
    // range.
    EXPECT_EQ(scalar(m_db, "SELECT INIT_DAY || '|' || KIND FROM EMPLOYEE_HOURS_KIND"),
              "2147483647|-2147483648");
}

TEST_F(NewDatabaseWrites, UniqueKeysRefuseDuplicates) {
    // Refused rows stand beside close relatives that pass. The same setting under ROOT 'U' is
    // another key; a null CODE never collides, so two such persons fit; and FQUILTERA_2 already
    // has items 0 to 2, so 2 is taken and 3 is free.
    const struct {
        const char* sql;
        bool accepted;
    } cases[] = {
        {"INSERT INTO SYSCONFIG (ROOT, OWNER, \"KEY\", \"VALUE\") "
         "VALUES ('S', 'SYSTEM', 'DBVERSION', '1')",
         false},
        {"INSERT INTO SYSCONFIG (ROOT, OWNER, \"KEY\", \"VALUE\") "
         "VALUES ('U', 'SYSTEM', 'DBVERSION', '1')",
         true},
        {"INSERT INTO PERSONS (UUID, CODE) VALUES ('P1', 'KOTAR')", false},
        {"INSERT INTO PERSONS (UUID, CODE) VALUES ('P2', NULL)", true},
        {"INSERT INTO PERSONS (UUID, CODE) VALUES ('P3', NULL)", true},
        {"INSERT INTO ADDRESS_KINDS (UUID) VALUES ('OTROS')", false},
        {"INSERT INTO SYSTEM_FILTERS_DETAIL (SYSTEM_FILTER_UUID, ITEM_ORDER) "
         "VALUES ('FQUILTERA_2', 2)",
         false},
        {"INSERT INTO SYSTEM_FILTERS_DETAIL (SYSTEM_FILTER_UUID, ITEM_ORDER) "
         "VALUES ('FQUILTERA_2', 3)",
         true},
    };
    // The cases run in order on one database and accepted rows stay: P3 is inserted with a null
    // CODE while P2 already has one.
    for (const auto& c : cases) {
        if (c.accepted) {
            EXPECT_NO_THROW(exec(m_db, c.sql)) << c.sql;
        } else {
            // Written out instead of EXPECT_THROW because the kind of the error matters: a row
            // refused for another reason, such as a misspelt column, must not pass as a duplicate.
            try {
                exec(m_db, c.sql);
                // Reached only if the insert went through.
                ADD_FAILURE() << "accepted: " << c.sql;
            } catch (const DbError& e) {
                EXPECT_EQ(e.kind(), DbErrorKind::UniqueViolation) << c.sql << "\n" << e.what();
            }
        }
    }
}

}  // namespace
}  // namespace server::schema
