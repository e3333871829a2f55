/*
 * Brings a Firebird log database up to the expected set of tables, generator, indexes and trigger,
 * creating just what the system tables do not list. The statements are constants; a small helper
 * class looks each object up by name and runs the matching one. Tables and the generator are
 * committed first, then the indexes and the trigger that depend on them. Everything runs on the
 * one borrowed transaction, and a database error caught on the way rolls it back and surfaces as a
 * SchemaError carrying the statement and the engine's text.
 */
#include "server/schema/log_schema.h"

#include <string>
#include <string_view>

#include "server/core/db/db_error.h"
#include "server/core/db/interfase_dataset.h"
#include "server/schema/schema_error.h"

namespace server::schema {

using server::db::DbError;
using server::db::DbTransaction;
using server::db::TInterfaseDataset;

namespace {

constexpr std::string_view kWhere = "log database";

// ID stays nullable because the insert trigger tells a row that still needs a number by its null
// ID.
constexpr std::string_view kCreateMessageLog =
    "CREATE TABLE MESSAGE_LOG (\n"
    "    UUID VARCHAR(22) CHARACTER SET ISO8859_1 NOT NULL,\n"
    "    SESSION_ID VARCHAR(22) CHARACTER SET ISO8859_1,\n"
    "    BRANCH_UUID VARCHAR(22) CHARACTER SET ISO8859_1,\n"
    "    DATETIME TIMESTAMP,\n"
    "    NODE_UUID VARCHAR(22) CHARACTER SET ISO8859_1,\n"
    "    UPDATE_KIND SMALLINT,\n"
    "    MSG BLOB SUB_TYPE 0 SEGMENT SIZE 80,\n"
    "    ID INTEGER,\n"
    "    MESSAGE_DESC VARCHAR(160) CHARACTER SET ISO8859_1,\n"
    "    PROCESS_DATETIME TIMESTAMP,\n"
    "    CONSTRAINT PK_MESSAGE_LOG PRIMARY KEY (UUID))";

constexpr std::string_view kCreateFailedMessages =
    "CREATE TABLE FAILED_MESSAGES (\n"
    "    UUID VARCHAR(22) CHARACTER SET ISO8859_1 NOT NULL,\n"
    "    SESSION_ID VARCHAR(22) CHARACTER SET ISO8859_1,\n"
    "    BRANCH_UUID VARCHAR(22) CHARACTER SET ISO8859_1,\n"
    "    DATETIME TIMESTAMP,\n"
    "    NODE_UUID VARCHAR(22) CHARACTER SET ISO8859_1,\n"
    "    UPDATE_KIND SMALLINT,\n"
    "    MSG BLOB SUB_TYPE 0 SEGMENT SIZE 80,\n"
    "    ID INTEGER,\n"
    "    MESSAGE_DESC VARCHAR(160) CHARACTER SET ISO8859_1,\n"
    "    ERROR_MESSAGE VARCHAR(160) CHARACTER SET ISO8859_1,\n"
    "    CONSTRAINT PK_FAILED_MESSAGES PRIMARY KEY (UUID))";

// The index name here must match the one looked up in ensure(); if they differed, the lookup would
// miss the index and a second run would try to create it again.
constexpr std::string_view kFailedIdentityIndex =
    "CREATE INDEX FAILED_MESSAGES_SOURCE ON FAILED_MESSAGES (NODE_UUID, DATETIME, ID)";

// What the node exchange received and sent, with its result (the
// processed-messages report).
constexpr std::string_view kCreateExchangeLog =
    "CREATE TABLE NODE_EXCHANGE_LOG (\n"
    "    UUID VARCHAR(22) CHARACTER SET ISO8859_1 NOT NULL,\n"
    "    JOURNAL_UUID VARCHAR(22) CHARACTER SET ISO8859_1,\n"
    "    PEER_NODE_UUID VARCHAR(22) CHARACTER SET ISO8859_1,\n"
    "    DIRECTION CHAR(1) CHARACTER SET ISO8859_1,\n"
    "    PROCESS_DATETIME TIMESTAMP,\n"
    "    BRANCH_UUID VARCHAR(22) CHARACTER SET ISO8859_1,\n"
    "    UPDATE_KIND SMALLINT,\n"
    "    MESSAGE_DESC VARCHAR(160) CHARACTER SET ISO8859_1,\n"
    "    PROCESS_STATUS CHAR(1) CHARACTER SET ISO8859_1,\n"
    "    ERROR_MESSAGE VARCHAR(160) CHARACTER SET ISO8859_1,\n"
    "    CONSTRAINT PK_NODE_EXCHANGE_LOG PRIMARY KEY (UUID))";

constexpr std::string_view kExchangeLogIndex =
    "CREATE INDEX NODE_EXCHANGE_LOG_TIME ON NODE_EXCHANGE_LOG (PROCESS_DATETIME)";

// The node exchange reads the journal in the order its rows were written.
constexpr std::string_view kMessageLogProcessIndex =
    "CREATE INDEX MESSAGE_LOG_PROCESSED ON MESSAGE_LOG (PROCESS_DATETIME, UUID)";

constexpr std::string_view kCreateGenerator = "CREATE GENERATOR GEN_MESSAGE_LOG_ID";

// A row inserted with its own ID keeps it and does not advance the generator.
constexpr std::string_view kCreateTrigger =
    "CREATE TRIGGER MESSAGE_LOG_BI FOR MESSAGE_LOG\n"
    "ACTIVE BEFORE INSERT POSITION 0\n"
    "AS\n"
    "BEGIN\n"
    "  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_MESSAGE_LOG_ID, 1);\n"
    "END";

// Holds a reference to the lender's transaction, which must outlive the object. exists() and
// exec() expect it to be started, and commit() keeps it so between the two phases.
class LogSchema {
  public:
    explicit LogSchema(DbTransaction& transaction) : m_transaction(transaction) {}

    // Checks go by name alone, so a table already present is left with the columns it has. The run
    // can be repeated after a failure: if creating the trigger fails, the tables are already
    // committed and only the uncommitted index is rolled back, so the next run skips the tables
    // and makes the index and the trigger.
    void ensure() {
        // Whatever the lender left open is not ours to commit.
        try {
            m_transaction.rollback();
        } catch (const DbError& e) {
            fail("ROLLBACK", e.what());
        }
        m_transaction.start();
        // Firebird stores unquoted identifiers in upper case, so the names looked up must be upper
        // case too.
        if (!exists("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?",
                    "MESSAGE_LOG")) {
            exec(kCreateMessageLog);
        }
        if (!exists("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?",
                    "FAILED_MESSAGES")) {
            exec(kCreateFailedMessages);
        }
        // Must come before the trigger, whose body names this generator.
        if (!exists("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = ?",
                    "GEN_MESSAGE_LOG_ID")) {
            exec(kCreateGenerator);
        }
        if (!exists("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?",
                    "NODE_EXCHANGE_LOG")) {
            exec(kCreateExchangeLog);
        }
        commit();
        // Objects on the tables come once the tables are committed.
        if (!exists("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?",
                    "FAILED_MESSAGES_SOURCE")) {
            exec(kFailedIdentityIndex);
        }
        if (!exists("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = ?",
                    "MESSAGE_LOG_BI")) {
            exec(kCreateTrigger);
        }
        // (A journal kept without PROCESS_DATETIME gets no index on it.)
        if (exists("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                   "'MESSAGE_LOG' AND RDB$FIELD_NAME = ?",
                   "PROCESS_DATETIME") &&
            !exists("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?",
                    "MESSAGE_LOG_PROCESSED")) {
            exec(kMessageLogProcessIndex);
        }
        if (!exists("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?",
                    "NODE_EXCHANGE_LOG_TIME")) {
            exec(kExchangeLogIndex);
        }
        commit();
    }

  private:
    // Expects a COUNT(*) query with one positional parameter, the object's name: a count of 0
    // gives false, 1 gives true. No return follows the catch because fail() never returns.
    bool exists(std::string_view sql, std::string_view name) {
        try {
            TInterfaseDataset query(m_transaction, sql);
            query.SetParamAsString(0, name);
            query.Open();
            const bool found = !query.Eof() && query.FieldAsInt64(0) > 0;
            query.Close();
            return found;
        } catch (const DbError& e) {
            fail(sql, e.what());
        }
    }

    void exec(std::string_view sql) {
        try {
            TInterfaseDataset statement(m_transaction, sql);
            statement.ExecSQL();
            statement.Close();
        } catch (const DbError& e) {
            fail(sql, e.what());
        }
    }

    // Opens a new transaction straight after committing, so the next lookup or statement has one
    // to run in. After the last commit this leaves an empty one active, which
    // ensureLogDatabaseSchema ends.
    void commit() {
        try {
            m_transaction.commit();
        } catch (const DbError& e) {
            fail("COMMIT", e.what());
        }
        m_transaction.start();
    }

    // A failing rollback is swallowed so that the first error, the one that explains the failure,
    // is what reaches the caller.
    [[noreturn]] void fail(std::string_view sql, const std::string& engineText) {
        try {
            m_transaction.rollback();
        } catch (...) {
            // The transaction's owner rolls back again when it releases it.
        }
        throw SchemaError(std::string(kWhere), std::string(sql), engineText);
    }

    DbTransaction& m_transaction;
};

}  // namespace

void ensureLogDatabaseSchema(DbTransaction& transaction) {
    LogSchema schema(transaction);
    schema.ensure();
    // Ends the transaction that the last commit() opened; the schema work is already committed, so
    // nothing is lost.
    try {
        transaction.rollback();
    } catch (const DbError& e) {
        throw SchemaError(std::string(kWhere), "ROLLBACK", e.what());
    }
}

}  // namespace server::schema
