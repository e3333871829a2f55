#pragma once
// The life of one server object, written once for every road that runs one:
// a request of a session, node, task or terminal (RequestDispatcher), a
// journaled request replayed into a company (TProcMsgBaseServer), and the
// logout of a session whose connection closed (logoutDisconnectedSession).
//
//   plain object:    Execute ─ raised ─► Failed
//                            └──────────► Ran
//   database object: AcquireConnections ─ not had ─► NoConnections
//                    Start, beforeExecute (a replay's claim), Execute
//                    read (IsUpdate 0, or an object that ReadsOnly) or
//                    cancelled ─► rollback ─► Read
//                    write: beforeJournal (stamps), push named Server/code 0,
//                           journal row (IsUpdate not 4) in the outbox,
//                           commit data and outbox row together
//                           └ committed: move the row to the journal,
//                             AfterCommit ─► Committed
//                    raised before the commit or by it ─► rollback,
//                           afterRollback (connections still held) ─► Failed
//                           (a commit whose connection was lost is answered
//                           as of unknown outcome: commitOutcomeUnknownText)
//                    in every case the connections are given back
//                    Committed and the object marked its company's listed
//                    names changed ─► the company reads them again
//
// The journal row is written into the outbox of the change's transaction
// before the data commit (so its failure fails the request) and commits
// with it; it moves to MESSAGE_LOG after (journal_outbox.h). A failed move
// is logged, never answered as a failure of a change that stays committed:
// the row waits in the outbox for the company's next start. What follows
// the commit (reply, push, forwarding) is the caller's.
// Threads: the caller's; the object is used by that thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/core/base/reply_texts.h"
#include "server/core/journal/journal_entry.h"
#include "server/core/objects/base_server.h"

namespace server::db {
class DbError;
}

namespace server::core {

class TDbBaseServer;

enum class ObjectOutcome {
    Ran,            // a plain object ended without raising
    NoConnections,  // the transactions were not had within the request's TimeOut
    Failed,         // raised; everything rolled back
    Read,           // a read or a cancelled request, rolled back
    Committed,      // a write, committed (its journal entry too, when it has one)
    NotInMemory,    // asked for an answer from memory only, and none was kept: nothing ran
};

struct ObjectLifeResult {
    ObjectOutcome outcome = ObjectOutcome::Failed;
    int kind = update::kRead;  // the effective update kind of a database object
    JournalEntry entry;        // the journal entry of a committed write
    std::string failureText;   // the exception's text of a failure
    // A failure raised by the commit itself on a lost connection: the change
    // may be stored (failureText says so).
    bool outcomeUnknown = false;
    // A failure because the database did not answer: silent past the call's
    // bound, gone (the connection lost), or not had within the wait. Not a
    // refusal of the change by the database (a conflict, a rule it breaks).
    bool unanswered = false;
    // A write committed whose journal row stayed in the outbox: its move to
    // MESSAGE_LOG failed (logged; the company's sweep moves it later).
    bool journalPending = false;
    // A failure for want of the system's memory (std::bad_alloc, or the
    // engine's isc_virmemexh): the request is answered busy (unless the
    // outcome is unknown).
    bool outOfMemory = false;
    // A failure because another transaction held what the object changes
    // past the lock wait (DbErrorKind::LockConflict): a passing condition,
    // not the database's verdict on the change.
    bool lockConflict = false;
    // A failure that was not the database's verdict on the change either:
    // a cancel (the stop's, or a deadline's), an engine error of a moment
    // (DbError::isMomentary), or any failure once the server's stop has
    // cancelled the operations.
    bool interrupted = false;
};

struct ObjectLifeSteps {
    // After the transactions start, before Execute: what the change must
    // hold first (a replay claims its entry). Raising fails the object as
    // Execute raising would.
    std::function<void(TDbBaseServer&)> beforeExecute;
    // For a write, before its journal row: the envelope's stamps.
    std::function<void(TDbBaseServer&)> beforeJournal;
    // The journal row of a write (IsUpdate 1..3), in the log transaction;
    // default: LogMessage.
    std::function<JournalEntry(TDbBaseServer&)> journal;
    // After the rollback of a failure, with the connections still held.
    std::function<void(TDbBaseServer&, const ObjectLifeResult& failure)> afterRollback;
    // The bound of the object's waits for its transactions, of its connects
    // and of every call it makes on a database server; default: its
    // request's TimeOut. (A replay runs within the bound of whoever replays
    // it: journal_replay.h.)
    std::optional<std::chrono::milliseconds> callBound;
    // Only an answer the object holds in memory (AnswerFromMemory); without
    // one nothing runs (outcome NotInMemory).
    bool memoryOnly = false;
};

// Runs the object through its life (see above). Never throws.
ObjectLifeResult runServerObject(TBaseServer& object, const ObjectLifeSteps& steps = {});

// A new instance of the command's class bound as given, or none when the
// command is not registered. Throws what the factory throws.
std::unique_ptr<TBaseServer> createBoundObject(std::string_view command,
                                               ServerObjectBinding binding);

// The text of the exception in flight (call inside a catch block); an
// exception outside the standard family is an internal error, written to
// the log under `label`. A database error is written to the log as the
// engine gave it and answered in Spanish (databaseFailureText), or with the
// engine's own text when `engineText` (commands that run the requester's SQL;
// after commitOutcomeUnknownText when the commit's outcome is unknown).
std::string currentFailureText(std::string_view label, bool engineText = false);

// What a user reads when the connection to the database was lost while a
// change was being committed (DbError::commitOutcomeUnknown): the change
// may be stored all the same, so the text says the outcome is unknown and
// asks to look before repeating it, never that it failed (ISO-8859-1). The
// answer's code stays that of a failure.
std::string commitOutcomeUnknownText();

// What a user reads of a database error (ISO-8859-1): the field and its
// limit for a text too long, a Spanish sentence for the other known kinds
// (duplicates, references, lock conflicts, a lost database, a commit whose
// outcome is unknown), the text of
// an exception the schema itself raises, and for any other error a Spanish
// sentence that sends the reader to the server's log: never the engine's text.
std::string databaseFailureText(const server::db::DbError& e);

}  // namespace server::core
