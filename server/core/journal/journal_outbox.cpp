/*
 * Writes, reads and removes outbox rows, and carries them from the main database to the message
 * log. Rows are read whole into memory, copied through copyToMessageLog, which skips a UUID
 * already logged, and removed only once the log has committed. Both the batch move and the
 * single-row copy follow this path, but only the batch move removes the outbox row. The small
 * statement helpers leave committing to their caller. A process-wide hook, held in an atomic, is
 * called at named steps.
 */
#include "server/core/journal/journal_outbox.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "server/core/journal/message_log.h"

namespace server::core::journal {

namespace {

using server::db::TInterfaseDataset;

// Rows moved per log commit at start.
constexpr int kMoveBatch = 200;
// Batches at most per start: far beyond any outbox a crash can leave (each
// row is a change that was in flight when the process died).
constexpr int kMaxBatches = 100000;

std::atomic<JournalStepHook> g_hook{nullptr};

// The reverse of bindText, which stores an empty text as NULL.
std::string textOrEmpty(TInterfaseDataset& q, int i) {
    return q.FieldIsNull(i) ? std::string() : q.FieldAsString(i);
}

constexpr std::string_view kInsertOutbox =
    "INSERT INTO JOURNAL_OUTBOX (UUID, SESSION_ID, BRANCH_UUID, DATETIME, NODE_UUID, "
    "UPDATE_KIND, MSG, ID, MESSAGE_DESC, PROCESS_DATETIME) VALUES (:UUID, :CHANGE_SESSION, "
    ":BRANCH_UUID, :DATETIME, :NODE_UUID, :MESSAGE_KIND, :PMESSAGE, :ID, :MESSAGE_DESC, "
    ":PROCESS_DATETIME)";

constexpr std::string_view kOutboxContains =
    "SELECT COUNT(*) FROM JOURNAL_OUTBOX WHERE UUID = :UUID";

constexpr std::string_view kDeleteOutbox = "DELETE FROM JOURNAL_OUTBOX WHERE UUID = :UUID";

// The column order is the one readRows reads by index, and the other two read statements share it;
// a column moved in one must move in all three and in readRows.
constexpr std::string_view kReadOutbox =
    "SELECT FIRST 200 UUID, SESSION_ID, BRANCH_UUID, DATETIME, NODE_UUID, UPDATE_KIND, MSG, ID, "
    "MESSAGE_DESC, PROCESS_DATETIME FROM JOURNAL_OUTBOX ORDER BY DATETIME, UUID";

constexpr std::string_view kReadStaleOutbox =
    "SELECT FIRST 200 UUID, SESSION_ID, BRANCH_UUID, DATETIME, NODE_UUID, UPDATE_KIND, MSG, ID, "
    "MESSAGE_DESC, PROCESS_DATETIME FROM JOURNAL_OUTBOX WHERE DATETIME < :BEFORE "
    "ORDER BY DATETIME, UUID";
// This checks only the constant: the number is also written out in both batch statements, so a new
// batch size means changing those as well.
static_assert(kMoveBatch == 200, "kReadOutbox reads one batch");

constexpr std::string_view kReadOutboxRow =
    "SELECT UUID, SESSION_ID, BRANCH_UUID, DATETIME, NODE_UUID, UPDATE_KIND, MSG, ID, "
    "MESSAGE_DESC, PROCESS_DATETIME FROM JOURNAL_OUTBOX WHERE UUID = :UUID";

// The rows of the open statement.
std::vector<OutboxRow> readRows(TInterfaseDataset& q) {
    std::vector<OutboxRow> rows;
    for (; !q.Eof(); q.Next()) {
        OutboxRow row;
        row.entry.UUID = q.FieldAsString(0);
        row.entry.SessionID = textOrEmpty(q, 1);
        row.entry.BranchUUID = textOrEmpty(q, 2);
        if (!q.FieldIsNull(3)) row.entry.Time = q.FieldAsDateTime(3);
        row.entry.NodeUUID = textOrEmpty(q, 4);
        row.updateKind = q.FieldIsNull(5) ? 0 : q.FieldAsInteger(5);
        if (!q.FieldIsNull(6)) q.ReadBlobToStream(6, row.message);
        // NULL comes back as 0, the mark by which copyToMessageLog knows an entry that still needs
        // its number.
        row.entry.ID = q.FieldIsNull(7) ? 0 : q.FieldAsInteger(7);
        row.description = textOrEmpty(q, 8);
        // A row without a processing time takes the time it was first journaled, so Time has to be
        // read before this.
        row.processTime = q.FieldIsNull(9) ? row.entry.Time : q.FieldAsDateTime(9);
        rows.push_back(std::move(row));
    }
    q.Close();
    return rows;
}

// A null bound reads the oldest rows of the whole outbox; otherwise only rows strictly older than
// the bound are read.
std::vector<OutboxRow> readBatch(TInterfaseDataset& q, const protocol::DateTime* before) {
    q.SetSQL(before ? kReadStaleOutbox : kReadOutbox);
    if (before) q.SetParamByNameAsDateTime("BEFORE", *before);
    q.Open();
    return readRows(q);
}

}  // namespace

void insertOutboxRow(TInterfaseDataset& mainStatement, const OutboxRow& row) {
    mainStatement.SetSQL(kInsertOutbox);
    bindIdentity(mainStatement, row.entry, row.updateKind, row.message,
                 std::string_view(row.description).substr(0, kFailedTextLength));
    // Zero is stored as NULL and not as a number, so an unnumbered entry stays distinct from a
    // replayed one that brings its ID.
    if (row.entry.ID == 0) {
        mainStatement.SetParamByNameIsNull("ID", true);
    } else {
        mainStatement.SetParamByNameAsInteger("ID", row.entry.ID);
    }
    mainStatement.SetParamByNameAsDateTime("PROCESS_DATETIME", row.processTime);
    mainStatement.ExecSQL();
    mainStatement.Close();
}

bool outboxContains(TInterfaseDataset& mainStatement, std::string_view uuid) {
    mainStatement.SetSQL(kOutboxContains);
    mainStatement.SetParamByNameAsString("UUID", uuid);
    mainStatement.Open();
    const bool found = mainStatement.FieldAsInteger(0) != 0;
    mainStatement.Close();
    return found;
}

void deleteOutboxRow(TInterfaseDataset& mainStatement, std::string_view uuid) {
    mainStatement.SetSQL(kDeleteOutbox);
    mainStatement.SetParamByNameAsString("UUID", uuid);
    mainStatement.ExecSQL();
    mainStatement.Close();
}

// The lookup comes first, so repeating a copy after an interrupted move inserts nothing and leaves
// the row as it was. The caller commits the log.
bool copyToMessageLog(TInterfaseDataset& logStatement, OutboxRow& row) {
    if (messageLogContains(logStatement, row.entry.UUID)) return false;
    if (row.entry.ID == 0) {
        // Served here: processed when it was first journaled.
        row.entry.ID = insertServedEntry(logStatement, row.entry, row.updateKind, row.message,
                                         row.description, row.processTime);
    } else {
        insertReplayedEntry(logStatement, row.entry, row.updateKind, row.message, row.description,
                            row.processTime);
    }
    return true;
}

bool copyOutboxRowToMessageLog(server::db::DbTransaction& main, server::db::DbTransaction& log,
                               std::string_view uuid) {
    TInterfaseDataset mainStatement(main);
    mainStatement.SetSQL(kReadOutboxRow);
    mainStatement.SetParamByNameAsString("UUID", uuid);
    mainStatement.Open();
    std::vector<OutboxRow> rows = readRows(mainStatement);
    // The row is in memory by now, so the main transaction ends here and is not held open during
    // the work on the log.
    main.commit();
    if (rows.empty()) return false;
    OutboxRow& row = rows.front();
    // Only ever moves the time forward: a stored time later than the clock is kept.
    row.processTime = std::max(row.processTime, protocol::DateTime::now());
    TInterfaseDataset logStatement(log);
    const bool copied = copyToMessageLog(logStatement, row);
    log.commit();
    return copied;
}

int moveJournalOutbox(server::db::DbTransaction& main, server::db::DbTransaction& log,
                      const protocol::DateTime* before,
                      const std::function<bool(std::string_view uuid)>& owned) {
    // Used twice per batch, before copying and again before removal, because a writer may claim a
    // row in between. Without a predicate it keeps every row.
    const auto dropOwned = [&](std::vector<OutboxRow>& rows) {
        if (!owned) return;
        std::erase_if(rows, [&](const OutboxRow& row) { return owned(row.entry.UUID); });
    };
    int moved = 0;
    try {
        TInterfaseDataset mainStatement(main);
        TInterfaseDataset logStatement(log);
        // Each pass reads from the start of the outbox again; it advances because the previous
        // pass removed its rows and committed.
        for (int batch = 0; batch < kMaxBatches; ++batch) {
            std::vector<OutboxRow> rows = readBatch(mainStatement, before);
            dropOwned(rows);
            if (rows.empty()) break;
            // Stamped with their arrival: the node exchange reads the log by
            // PROCESS_DATETIME from a little before where it stopped, so a row
            // left behind and moved late must not land before that.
            const protocol::DateTime arrival = protocol::DateTime::now();
            for (OutboxRow& row : rows) {
                row.processTime = std::max(row.processTime, arrival);
                copyToMessageLog(logStatement, row);
            }
            // The log commits before anything is removed. If the process dies between the two
            // commits, the row is in both databases and the next move merely removes it; the other
            // order could lose the entry.
            log.commit();
            reachJournalStep(JournalStep::RecoveryLogCommitted);
            // A row whose writer has listed it since is that writer's to remove.
            dropOwned(rows);
            for (const OutboxRow& row : rows) deleteOutboxRow(mainStatement, row.entry.UUID);
            main.commit();
            // Counts removals, not insertions: rows the log already held are included, and of 200
            // rows with 3 claimed by their writer at the second check, 197 are added.
            moved += static_cast<int>(rows.size());
        }
    } catch (...) {
        // Each rollback has its own try, so a failure in one neither prevents the other nor
        // replaces the error rethrown below. Batches committed earlier are unaffected.
        try {
            log.rollback();
        } catch (...) {
            // the owner rolls back again as it gives the transaction back
        }
        try {
            main.rollback();
        } catch (...) {
            // likewise
        }
        throw;
    }
    // The last read, which found nothing to move, can leave a transaction open; it is closed here.
    if (main.isActive()) main.commit();
    if (log.isActive()) log.commit();
    return moved;
}

void setJournalStepHook(JournalStepHook hook) {
    g_hook.store(hook);
}

void reachJournalStep(JournalStep step) {
    // Loaded once into a local, so a hook cleared by another thread between the test and the call
    // cannot lead to a call through null.
    if (const JournalStepHook hook = g_hook.load()) hook(step);
}

}  // namespace server::core::journal
