// The steps of our own version key (kOwnVersionKey): structures the server
// needs that no numbered step creates, corrections of layouts that older
// versions left, and the seed of the security vocabulary and saved filters.
// They run after DBVERSION and DBCVERSION, on every database, and follow
// the rules of schema_plan.h (guarded, resumable, one transaction each
// unless DDL needs a commit).
//
//   1  SYSTEM_CRON_TASKS: START_TIME, END_TIME (DATETIME), WEEK_DAYS
//      ("INTEGER"), written by the scheduled-task objects.
//   2  Password hashes: USERS.PASSWORD_HASH and USUARIOS.PASSWORD_HASH where
//      an older database lacks them; the clear passwords found are hashed
//      (upper-cased, salted) and the clear columns emptied, once.
//   3  Multi-site and person catalogues (own_tables.h).
//   4  Retail catalogues, numbering, accounts and customers.
//   5  Stock and article kinds: the C-step tables on databases that never
//      ran those C-steps, the stock allotment widened to the movements'
//      width, the stock triggers rewritten (a movement moved to another
//      item, branch or allotment now creates the new stock row), and the
//      starting kinds.
//   6  Articles, prices, stock totals, labels and adjustment receipts.
//   7  Commercial receipts and their layouts.
//   8  The structure the security seed writes into.
//   9  The security seed and saved filters, in one transaction.
//  10  NODES_LINKS_ONDEMAND.AUTOCONNECT_MINUTES ("INTEGER"), the period of
//      an on-demand link's automatic connection.
//  11  EMPLOYEE_ACCESSES_KEYS: one row per card number and instant that a
//      punch was stored or moved to, its primary key the pair. Every writer
//      of a punch writes the row in the punch's own transaction, so the
//      database itself keeps two server processes from storing one punch
//      twice. EMPLOYEE_ACCESSES keeps no such key: databases that hold
//      duplicates from older versions upgrade as they are.
//  12  JOURNAL_OUTBOX: the journal rows of committed changes on their way to
//      the log database's MESSAGE_LOG (journal_outbox.h), with MESSAGE_LOG's
//      columns.
//  13  Change events (company_events.h): a trigger on every table whose
//      contents a process keeps in memory posts that content's event in the
//      writing transaction, whoever writes; a database trigger posts one
//      for every schema statement. SESSION_PUSHES, the pushes a process
//      hands to the other processes of the company (push_log.h), numbered
//      by GEN_SESSION_PUSHES_ID, each insert posting its event.
//  14  The event of the names SYSTEM_INFO lists: posted by a write of the
//      company name row of SYSCONFIG and by a person's name written.
//  15  REPLAYED_MESSAGES_KEYS: one row per journal entry of another site or
//      company replayed here, its primary key the entry's UUID. The replay
//      writes it in the replayed change's own transaction, before the
//      change, so the database itself keeps two server processes from
//      applying one entry twice (message_log.h).
//  16  SECURITY_ACCESS: one value per owner, item and access definition,
//      kept by the unique key UNQ_SECURITY_ACCESS_VALUE (USER_UUID,
//      SECURITY_ITEM_UUID, SECURITY_KIND_UUID), so two editors saving at
//      once cannot store two. Rows an older version let repeat are reduced
//      first to the one the login applied: a denial before a stored grant
//      or amount, that before an inherited or empty value (which the login
//      passes over); the lowest key among equals.

#include <string>
#include <utility>
#include <vector>

#include "server/core/db/change_events.h"
#include "server/core/security/password_hash.h"
#include "server/schema/log_schema.h"
#include "server/schema/own_tables.h"
#include "server/schema/schema_plan.h"
#include "server/schema/security_seed.h"
#include "server/schema/step_support.h"
#include "server/schema/stock_and_kind_tables.h"

namespace server::schema {

namespace {

using server::db::TInterfaseDataset;

void cronColumns(TDBVersionController& c) {
    for (const auto& [column, definition] :
         {std::pair<std::string_view, std::string_view>{"START_TIME", "DATETIME"},
          {"END_TIME", "DATETIME"},
          {"WEEK_DAYS", "\"INTEGER\""}}) {
        if (!c.FieldExists("SYSTEM_CRON_TASKS", column)) {
            c.ExecStepStatement("ALTER TABLE SYSTEM_CRON_TASKS ADD " + std::string(column) + " " +
                                std::string(definition));
        }
    }
}

// Replaces the clear passwords of `table` by their hashes.
void hashClearPasswords(TDBVersionController& c, std::string_view table,
                        std::string_view clearColumn) {
    std::vector<std::pair<std::string, std::string>> accounts;  // UUID, clear text
    forEachRow(c,
               "SELECT UUID, " + std::string(clearColumn) + " FROM " + std::string(table) +
                   " WHERE PASSWORD_HASH IS NULL",
               {}, [&](TInterfaseDataset& q) {
                   accounts.emplace_back(q.FieldAsString(0), q.FieldAsString(1));
               });
    const std::string update = "UPDATE " + std::string(table) + " SET PASSWORD_HASH = :HASH, " +
                               std::string(clearColumn) + " = '' WHERE UUID = :UUID";
    for (const auto& [uuid, clear] : accounts) {
        const std::string hash = server::security::hashPassword(clear);
        execBound(c, update, [&](TInterfaseDataset& s) {
            s.SetParamByNameAsString("HASH", hash);
            s.SetParamByNameAsString("UUID", uuid);
        });
    }
}

void passwordHashes(TDBVersionController& c) {
    constexpr std::string_view kHashColumn =
        "PASSWORD_HASH VARCHAR(128) CHARACTER SET ISO8859_1 COLLATE ISO8859_1";
    addColumnThenMigrate(c, "OWN/2/USERS", "USERS", "PASSWORD_HASH",
                         {"ALTER TABLE USERS ADD " + std::string(kHashColumn)},
                         [&c] { hashClearPasswords(c, "USERS", "USERPASSWORD"); });
    addColumnThenMigrate(c, "OWN/2/USUARIOS", "USUARIOS", "PASSWORD_HASH",
                         {"ALTER TABLE USUARIOS ADD " + std::string(kHashColumn)},
                         [&c] { hashClearPasswords(c, "USUARIOS", "\"PASSWORD\""); });
}

void stockAndKinds(TDBVersionController& c) {
    ensureArtStock(c);
    ensureArtStockMovements(c);
    widenStockAllotment(c);
    ensureStockTriggers(c, true, true, true);
    ensureArtKinds(c, true);
    ensureArtKindDetail(c, true);
    ensureKindSeedColumns(c);
    seedStartingKinds(c);
}

void autoConnectMinutes(TDBVersionController& c) {
    if (!c.FieldExists("NODES_LINKS_ONDEMAND", "AUTOCONNECT_MINUTES"))
        c.ExecStepStatement("ALTER TABLE NODES_LINKS_ONDEMAND ADD AUTOCONNECT_MINUTES \"INTEGER\"");
}

void punchKeys(TDBVersionController& c) {
    if (!c.TableExists("EMPLOYEE_ACCESSES_KEYS")) {
        // One statement: the table never exists without its key.
        c.ExecStepStatement(
            "CREATE TABLE EMPLOYEE_ACCESSES_KEYS (CARD_NUMBER \"INTEGER\" NOT NULL, "
            "ACCESS_DATETIME DATETIME NOT NULL, CONSTRAINT PK_EMPLOYEE_ACCESSES_KEYS PRIMARY KEY "
            "(CARD_NUMBER, ACCESS_DATETIME))");
        c.CommitAndRestart();
    }
}

// The columns are MESSAGE_LOG's, so a row moves as it is.
void journalOutbox(TDBVersionController& c) {
    static const std::string statement =
        journalTableStatement("JOURNAL_OUTBOX", "PROCESS_DATETIME TIMESTAMP");
    ensureTable(c, TableDef{"JOURNAL_OUTBOX", {statement}, {}, {}});
}

void replayedMessageKeys(TDBVersionController& c) {
    if (!c.TableExists("REPLAYED_MESSAGES_KEYS")) {
        // One statement: the table never exists without its key.
        c.ExecStepStatement(
            "CREATE TABLE REPLAYED_MESSAGES_KEYS (UUID VARCHAR(22) CHARACTER SET ISO8859_1 NOT "
            "NULL, CONSTRAINT PK_REPLAYED_MESSAGES_KEYS PRIMARY KEY (UUID))");
        c.CommitAndRestart();
    }
}

void oneAccessValue(TDBVersionController& c) {
    if (c.ConstraintExists("SECURITY_ACCESS", "UNQ_SECURITY_ACCESS_VALUE")) return;
    const auto rank = [](const char* row) {
        const std::string level = std::string("TRIM(COALESCE(") + row + ".ACCESS_LEVEL, ''))";
        return "(CASE WHEN " + level + " = 'D' THEN 2 WHEN " + level +
               " IN ('', 'I') THEN 0 ELSE 1 END)";
    };
    c.ExecStepStatement(
        "DELETE FROM SECURITY_ACCESS A WHERE EXISTS (SELECT 1 FROM SECURITY_ACCESS B WHERE "
        "B.USER_UUID = A.USER_UUID AND B.SECURITY_ITEM_UUID = A.SECURITY_ITEM_UUID AND "
        "B.SECURITY_KIND_UUID = A.SECURITY_KIND_UUID AND B.UUID <> A.UUID AND (" +
        rank("B") + " > " + rank("A") + " OR (" + rank("B") + " = " + rank("A") +
        " AND B.UUID < A.UUID)))");
    c.CommitAndRestart();
    c.ExecStepStatement(
        "ALTER TABLE SECURITY_ACCESS ADD CONSTRAINT UNQ_SECURITY_ACCESS_VALUE UNIQUE "
        "(USER_UUID, SECURITY_ITEM_UUID, SECURITY_KIND_UUID)");
    c.CommitAndRestart();
}

// Tables whose contents a process keeps, by the event their writes post.
struct EventTables {
    std::string_view event;
    std::vector<std::string_view> tables;
};

const std::vector<EventTables>& eventTables() {
    static const std::vector<EventTables> kTables = {
        {server::db::kSecurityEvent,
         {"USERS", "USER_GROUPS", "USER_GROUPS_LINKS", "SECURITY_ACCESS", "SECURITY_ITEMS",
          "SECURITY_BASIC_KINDS", "SECURITY_KINDS_DETAIL"}},
        {server::db::kArticleKindsEvent, {"ART_KINDS", "ART_KIND_DETAIL"}},
        {server::db::kCataloguesEvent,
         {"ADDRESS_KINDS", "CIVIL_STATES", "NATIONALITIES", "PHONE_KINDS"}},
    };
    return kTables;
}

void changeEvents(TDBVersionController& c) {
    for (const EventTables& group : eventTables()) {
        for (std::string_view table : group.tables) {
            if (!c.TableExists(table)) continue;
            c.ExecStepStatement("CREATE OR ALTER TRIGGER " + std::string(table) + "_EVENT FOR " +
                                std::string(table) +
                                " ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 32000 AS "
                                "BEGIN POST_EVENT '" +
                                std::string(group.event) + "'; END");
        }
    }
    c.ExecStepStatement(
        "CREATE OR ALTER TRIGGER SCHEMA_CHANGE_EVENT ACTIVE AFTER ANY DDL STATEMENT AS "
        "BEGIN POST_EVENT '" +
        std::string(server::db::kSchemaEvent) + "'; END");
    if (!c.TableExists("SESSION_PUSHES")) {
        c.ExecStepStatement(
            "CREATE TABLE SESSION_PUSHES (ID BIGINT NOT NULL, ORIGIN VARCHAR(22) CHARACTER SET "
            "ISO8859_1 NOT NULL, CREATED TIMESTAMP NOT NULL, MSG BLOB SUB_TYPE 0, "
            "CONSTRAINT PK_SESSION_PUSHES PRIMARY KEY (ID))");
        c.CommitAndRestart();
    }
    if (!c.GeneratorExists("GEN_SESSION_PUSHES_ID"))
        c.ExecStepStatement("CREATE GENERATOR GEN_SESSION_PUSHES_ID");
    c.CommitAndRestart();
    c.ExecStepStatement(
        "CREATE OR ALTER TRIGGER SESSION_PUSHES_BI FOR SESSION_PUSHES ACTIVE BEFORE INSERT "
        "POSITION 0 AS BEGIN NEW.ID = GEN_ID(GEN_SESSION_PUSHES_ID, 1); POST_EVENT '" +
        std::string(server::db::kPushesEvent) + "'; END");
}

// The names SYSTEM_INFO lists change by any road: the company name row of
// SYSCONFIG (whatever its root and owner: the list reads it by key alone),
// and a person's name (the branch's is one; which one is the INI's).
void listedNamesEvents(TDBVersionController& c) {
    const std::string post =
        " THEN POST_EVENT '" + std::string(server::db::kListedNamesEvent) + "'; END";
    if (c.TableExists("SYSCONFIG")) {
        const std::string key(server::db::kCompanyNameConfigKey);
        c.ExecStepStatement(
            "CREATE OR ALTER TRIGGER SYSCONFIG_NAME_EVENT FOR SYSCONFIG ACTIVE AFTER INSERT OR "
            "UPDATE OR DELETE POSITION 32000 AS BEGIN IF (NEW.\"KEY\" = '" +
            key + "' OR OLD.\"KEY\" = '" + key + "')" + post);
    }
    if (c.TableExists("PERSONS")) {
        c.ExecStepStatement(
            "CREATE OR ALTER TRIGGER PERSONS_NAME_EVENT FOR PERSONS ACTIVE AFTER INSERT OR UPDATE "
            "OR DELETE POSITION 32000 AS BEGIN IF (NOT UPDATING OR NEW.NAME IS DISTINCT FROM "
            "OLD.NAME OR NEW.UUID IS DISTINCT FROM OLD.UUID)" +
            post);
    }
}

}  // namespace

const std::vector<SchemaStep>& ownSteps() {
    static const std::vector<SchemaStep> kSteps = {
        {1, cronColumns},
        {2, passwordHashes},
        {3, [](TDBVersionController& c) { ensureTables(c, siteAndCatalogueTables()); }},
        {4, [](TDBVersionController& c) { ensureTables(c, retailCatalogueTables()); }},
        {5, stockAndKinds},
        {6, [](TDBVersionController& c) { ensureTables(c, articleTables()); }},
        {7, [](TDBVersionController& c) { ensureTables(c, receiptTables()); }},
        {8, ensureSeedStructure},
        {9, SeedSecurityAndFilters},
        {10, autoConnectMinutes},
        {11, punchKeys},
        {12, journalOutbox},
        {13, changeEvents},
        {14, listedNamesEvents},
        {15, replayedMessageKeys},
        {16, oneAccessValue},
    };
    return kSteps;
}

}  // namespace server::schema
