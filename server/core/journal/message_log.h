#pragma once
// The change journal's tables as the server writes them, in a company's log
// database:
//   MESSAGE_LOG: one row per journaled request: UUID, SESSION_ID,
//     BRANCH_UUID, DATETIME (first journaling), NODE_UUID, UPDATE_KIND,
//     MSG (the request serialised without compression), ID (from the
//     generator GEN_MESSAGE_LOG_ID for entries made here, the source's for
//     replayed ones), MESSAGE_DESC, PROCESS_DATETIME (when written here);
//   FAILED_MESSAGES: the same without PROCESS_DATETIME, plus ERROR_MESSAGE.
// MESSAGE_DESC and ERROR_MESSAGE are cut to 160 characters (a client may
// send a longer description; the journal keeps its start).
// In the main database: REPLAYED_MESSAGES_KEYS, the UUID of every entry of
// another site or company replayed here, written in the replayed change's
// own transaction (its primary key lets one process of the company apply
// an entry, and the others find it applied);
// and the replication position in the main database's SYSCONFIG: ROOT 'S',
// OWNER 'SYSTEM', KEY "/CONNECTIONS/" + peer label, VALUE = the source
// entry's time as yyyymmddhhnnsszzz immediately followed by its ID.
// The tables and the generator belong to the log database's schema.
//
// Every function works on a statement the caller has bound to the right
// transaction (log or main) and binds every value as a parameter. None
// commits. Database errors propagate (server::db::DbError).
// Threads: the caller's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/byte_stream.h"
#include "protocol/date_time.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/journal/journal_entry.h"

namespace server::core::journal {

inline constexpr size_t kFailedTextLength = 160;

// Binds a text parameter, NULL when empty (a request served without a
// session has no session, node or branch).
void bindText(server::db::TInterfaseDataset& statement, std::string_view name,
              std::string_view value);
// Reads a journal row's identity from the open statement's first six
// columns, in this order: UUID, SESSION_ID, BRANCH_UUID, NODE_UUID,
// DATETIME, ID (texts without their padding; empty texts and 0 for NULL).
JournalEntry readIdentity(server::db::TInterfaseDataset& statement);
// Binds a journal row's identity and body, the parameters every journal
// table's insert shares: UUID, CHANGE_SESSION, BRANCH_UUID, NODE_UUID,
// DATETIME, MESSAGE_KIND, PMESSAGE and MESSAGE_DESC.
void bindIdentity(server::db::TInterfaseDataset& statement, const JournalEntry& entry,
                  int updateKind, const protocol::ByteStream& message,
                  std::string_view description);

// Inserts a MESSAGE_LOG row for a request journaled here (ID from the
// generator) and answers the ID the database gave it. PROCESS_DATETIME is
// the entry's time unless `processTime` is given (a row that reaches the
// log late, out of the outbox, is stamped with its arrival).
int32_t insertServedEntry(server::db::TInterfaseDataset& statement, const JournalEntry& entry,
                          int updateKind, const protocol::ByteStream& message,
                          std::string_view description,
                          std::optional<protocol::DateTime> processTime = std::nullopt);
// Inserts a MESSAGE_LOG row for a replayed request under its source identity.
void insertReplayedEntry(server::db::TInterfaseDataset& statement, const JournalEntry& entry,
                         int updateKind, const protocol::ByteStream& message,
                         std::string_view description, protocol::DateTime processTime);
bool messageLogContains(server::db::TInterfaseDataset& statement, std::string_view uuid);

// Whether a failure of the entry (same node, time and ID) is recorded.
bool failedMessageRecorded(server::db::TInterfaseDataset& statement, const JournalEntry& entry);
void insertFailedMessage(server::db::TInterfaseDataset& statement, const JournalEntry& entry,
                         int updateKind, const protocol::ByteStream& message,
                         std::string_view description, std::string_view errorText);

// Inserts the replayed entry's key (statement bound to the change's
// transaction). A key that another transaction holds makes it wait, up to
// the transaction's lock wait, for that one's end: committed, it fails with
// a unique-key violation; rolled back, the insert goes on.
void insertReplayedKey(server::db::TInterfaseDataset& mainStatement, std::string_view uuid);
// Whether the entry's key is committed (read committed: another process's
// commit shows as soon as it is made).
bool replayedKeyStored(server::db::TInterfaseDataset& mainStatement, std::string_view uuid);

// "yyyymmddhhnnsszzz" + ID.
std::string formatReplicationPosition(protocol::DateTime time, int32_t id);
// Reads a position written by formatReplicationPosition; false when the
// text is not one. The ID is read only when `id` is given.
bool parseReplicationPosition(const std::string& text, protocol::DateTime& time,
                              int32_t* id = nullptr);
// "/CONNECTIONS/" + peer label.
std::string replicationKey(std::string_view peerLabel);
// The peer label of a node of the company's network: "NODES/" + its UUID.
std::string nodePeerLabel(std::string_view node);
// How far before its stored position a node exchange reads a peer's
// journal again (a row may commit a little after a later-stamped one).
inline constexpr int64_t kReplicationOverlapMs = 5 * 60 * 1000;
// Inserts or updates the position row (statement bound to the main
// database's transaction).
void writeReplicationPosition(server::db::TInterfaseDataset& statement, std::string_view peerLabel,
                              std::string_view position);

}  // namespace server::core::journal
