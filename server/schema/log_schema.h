#pragma once
// The schema of a company's log database (the change journal): MESSAGE_LOG,
// one row per journaled request; FAILED_MESSAGES, the replays that failed;
// the generator GEN_MESSAGE_LOG_ID and the before-insert trigger that gives
// a row without ID the generator's next value. A company's start keeps the
// generator's count (it never sets it back to 0): several processes may
// share one log database, and a reset would number its rows again, so IDs
// keep growing across starts.
//
//   column            MESSAGE_LOG  FAILED_MESSAGES
//   UUID              key          key
//   SESSION_ID, BRANCH_UUID, NODE_UUID   VARCHAR(22)
//   DATETIME          TIMESTAMP (time of the first journaling)
//   UPDATE_KIND       SMALLINT
//   MSG               BLOB (the request serialised without compression)
//   ID                INTEGER
//   MESSAGE_DESC      VARCHAR(160)
//   PROCESS_DATETIME  TIMESTAMP    -
//   ERROR_MESSAGE     -            VARCHAR(160)
//
// FAILED_MESSAGES is indexed on (NODE_UUID, DATETIME, ID), the identity of
// a replay; MESSAGE_LOG on (PROCESS_DATETIME, UUID), the order in which the
// node exchange reads it. NODE_EXCHANGE_LOG records what the node exchange
// received (DIRECTION 'R') and sent ('S'): JOURNAL_UUID, PEER_NODE_UUID,
// PROCESS_DATETIME, BRANCH_UUID, UPDATE_KIND, MESSAGE_DESC, PROCESS_STATUS
// ('T' applied, 'F' refused) and ERROR_MESSAGE.
//
// EnsureLogDatabaseSchema creates whatever is missing and commits; on a
// database that has it all it changes nothing. It works on a transaction the
// caller lends (the company start, on the log database): it rolls back what
// is active on it first, and leaves it without an active transaction. Throws SchemaError (where
// "log database"). Threads: the caller's, one at a time per transaction.

#include <string>
#include <string_view>

#include "server/core/db/db_transaction.h"

namespace server::schema {

void ensureLogDatabaseSchema(server::db::DbTransaction& transaction);

// CREATE TABLE of a table with the journal's columns (UUID to MESSAGE_DESC,
// as above), then `lastColumn` (a column definition), keyed on UUID: the
// log's MESSAGE_LOG and FAILED_MESSAGES, and the main database's outbox of
// journal rows on their way to MESSAGE_LOG.
std::string journalTableStatement(std::string_view table, std::string_view lastColumn);

}  // namespace server::schema
