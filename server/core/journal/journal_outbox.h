#pragma once
// The journal outbox: how a committed change and its journal row commit
// together. The two live in different databases (the change in the main
// database, MESSAGE_LOG in the log database), so the journal row is first
// written into JOURNAL_OUTBOX of the main database, in the change's own
// transaction: the change and its row commit together or not at all. Once
// that commit is done the row is copied into MESSAGE_LOG (log commit); the
// outbox row, now a copy, is removed by the company's next change inside
// its own transaction (TDbBaseServer), so a change costs two commits: its
// own and the log's. A process that dies before the log commit leaves the
// row in the outbox, and the company's next start moves what is left
// (moveJournalOutbox; a row already in MESSAGE_LOG is only removed); a move
// that failed while the process goes on is taken up by a later write of the
// company (a sweep of rows older than half a minute, TDbBaseServer).
//
// Moving twice never duplicates: the MESSAGE_LOG row keeps the outbox row's
// UUID (MESSAGE_LOG's key), and a UUID that MESSAGE_LOG already holds is
// only removed from the outbox. An entry served here gets its ID as it
// reaches MESSAGE_LOG (the log database's generator, in the transaction
// that inserts the row, as before), so a number is never taken by a
// transaction that then dies: the embedded engine loses a generator step
// whose page a killed process had not yet written, and a number taken
// before the change's commit could be given out twice. A replayed entry
// keeps its source's ID.
//
// JOURNAL_OUTBOX has MESSAGE_LOG's columns and is created by a schema step
// of our own. Every function works on statements the caller bound to the
// right transaction (main or log) and binds every value; none commits
// except moveJournalOutbox. Database errors propagate (server::db::DbError).
// Threads: the caller's.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "protocol/byte_stream.h"
#include "protocol/date_time.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/journal/journal_entry.h"

namespace server::core::journal {

// One journal row on its way to MESSAGE_LOG.
struct OutboxRow {
    JournalEntry entry;  // UUID, session, branch, node, time; ID 0 (NULL in
                         // the outbox): served here, numbered on the move
    int updateKind = 0;
    protocol::ByteStream message;
    std::string description;  // cut to 160 characters where it is written
    protocol::DateTime processTime;
};

// Writes the row into JOURNAL_OUTBOX (statement bound to the change's
// transaction).
void insertOutboxRow(server::db::TInterfaseDataset& mainStatement, const OutboxRow& row);
bool outboxContains(server::db::TInterfaseDataset& mainStatement, std::string_view uuid);
void deleteOutboxRow(server::db::TInterfaseDataset& mainStatement, std::string_view uuid);

// Inserts the row into MESSAGE_LOG unless its UUID is there already
// (statement bound to the log transaction); answers whether it inserted. A
// row served here (ID 0) gets the generator's number, written back into
// `row`.
bool copyToMessageLog(server::db::TInterfaseDataset& logStatement, OutboxRow& row);

// Moves every row left in JOURNAL_OUTBOX of `main` into MESSAGE_LOG of
// `log` (with `before`: only rows first journaled before it), oldest first,
// in batches: copy, commit the log, remove from the outbox, commit the main
// database. Both transactions are committed when it returns; on an error
// both are rolled back and the error propagates (what was moved stays
// moved, the rest stays in the outbox). Answers the rows taken out of the
// outbox. Called at company start, before any request runs, and while the
// company runs for rows whose own move failed (the `before` bound keeps it
// away from rows whose writer is still moving them; should the two meet,
// MESSAGE_LOG's key lets one of them fail and nothing doubles).
// `owned`, when given, names rows that a writer of the company removes
// itself (already in MESSAGE_LOG, their removal on its way in a change's
// transaction): they are neither copied nor removed here, and a batch of
// nothing but such rows ends the move.
int moveJournalOutbox(server::db::DbTransaction& main, server::db::DbTransaction& log,
                      const protocol::DateTime* before = nullptr,
                      const std::function<bool(std::string_view uuid)>& owned = {});

// Copies the outbox row of that UUID into MESSAGE_LOG, stamped with its
// arrival, unless MESSAGE_LOG has it already, and commits the log; answers
// whether it copied one. For a change found stored whose own move was not
// made (its commit got no answer): its journal row is there at once. The
// outbox row is left where it is, for the company's sweep or next start to
// remove (a row already in MESSAGE_LOG is only removed), so no two remove
// one row at once.
bool copyOutboxRowToMessageLog(server::db::DbTransaction& main, server::db::DbTransaction& log,
                               std::string_view uuid);

// The points between the first commit and the last, for fault injection
// in tests (a test's hook may end the process there); nothing happens at
// them otherwise.
enum class JournalStep {
    OutboxWritten,         // the change's transaction holds its outbox row
    DataCommitted,         // the change and its outbox row are committed
    OutboxCleared,         // with them, the removal of earlier changes' outbox
                           // rows that had reached MESSAGE_LOG
    LogCommitted,          // MESSAGE_LOG has the row; the outbox still too
    RecoveryLogCommitted,  // the start's move committed a batch to the log
};
using JournalStepHook = void (*)(JournalStep);
// Installs the process-wide hook (nullptr: none). For tests only.
void setJournalStepHook(JournalStepHook hook);
void reachJournalStep(JournalStep step);

}  // namespace server::core::journal
