#pragma once
// The schema of a company's log database (the change journal): MESSAGE_LOG,
// one row per journaled request; FAILED_MESSAGES, the replays that failed;
// the generator GEN_MESSAGE_LOG_ID and the before-insert trigger that gives
// a row without ID the generator's next value (the start-up resets the
// generator, so IDs count the entries of one run).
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

#include "server/core/db/db_transaction.h"

namespace server::schema {

void ensureLogDatabaseSchema(server::db::DbTransaction& transaction);

}  // namespace server::schema
