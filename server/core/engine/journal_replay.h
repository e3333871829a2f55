#pragma once
// TProcMsgBaseServer: the "self" of a replay. Bound to a company (and a
// request of its own, which receives the description of a failed replay),
// it runs requests journaled elsewhere (a friend company's write, a failed
// replay retried) against that company, under the identity of their source
// journal entry:
//
//   find the command ── none ──────────────────────────────► Failed
//   make it (no session, no node, this company): no memory ─► NoMemory,
//     any other error ─────────────────────────────────────► NotMade
//   run its life
//   (server_object_life.h):
//     plain object: raised ─► Failed, else Applied
//     no connections ──────────────────────────────────────► NoAnswer
//     before the request runs, the entry is claimed in the company's
//     transaction (TDbBaseServer::ClaimNodeMessage):
//       stored already (another process of the company applied it, or its
//       journal row is here) ─► rollback, nothing recorded ─► StoredAlready
//       held by another transaction past the lock wait ─► rollback,
//       nothing recorded ─────────────────────────────────► Undecided
//     read or cancel (rolled back) ─────────────────────────► Applied
//     write: journal row under the source identity, and with `record`
//       the replication position, both before the commit; commit (data,
//       entry key and position together), then the journal; push to this
//       company (a journal row left in the outbox by a log commit that
//       got no answer is copied to MESSAGE_LOG then) ──────────► Applied
//     a row it changes held by another transaction past the lock wait
//       (DbErrorKind::LockConflict): rollback, nothing recorded ─► Held
//     no memory for it at that moment: rollback, nothing recorded
//       ─────────────────────────────────────────────────────► NoMemory
//     cancelled (the stop's cancel, a deadline), an engine error of a
//       moment (DbError::isMomentary), or any failure once the stop has
//       cancelled the operations: rollback, nothing recorded ─► Interrupted
//     refused by the database (a duplicate, a reference, a rule the
//       change breaks): rollback, and with `record` a FAILED_MESSAGES row
//       (once per node, time and ID) ────────────────────────► Failed
//       with `record` and that row not committed ────────────► Unrecorded
//     no answer from the database (silent past the bound, gone, no
//       attachment had): rollback, nothing recorded ───────► NoAnswer
//     the commit got no answer: the table of replayed keys is read (if
//       the database answers within the bound); stored ─► its journal row is made sure of
//       (copied from the outbox) ──────────────────────────► Applied;
//       not stored, or still no answer ───────────────────► NoAnswer
//     (an entry found stored already has its journal row made sure of
//     the same way)
//
// The replay's waits, connects and calls on a database server have its
// caller's bound (call_bound.h: an exchange's bound, the friend thread's,
// a pending message's request), or the replayed request's own TimeOut when
// that is longer; never less than the caller's.
//
// What a caller makes of the outcome is one class (classOf):
//   Done     Applied, StoredAlready: the change is in the company
//   Refused  Failed: the database's verdict, recorded in FAILED_MESSAGES
//            (with `record`); nothing later changes it by itself
//   Later    Undecided, Held, NoMemory, NoAnswer, Interrupted, NotMade,
//            Unrecorded: not the database's verdict on the
//            change; nothing recorded, the change stays first in its
//            caller's order, to be tried again, and nothing after it is
//            applied before it
//
// So an entry is applied once per company however many processes receive
// it at once, the position advances only with a committed replay, and the
// journal never records a replay whose data was rolled back. A position
// row that another process of the company is writing at the same moment is
// left to it (the exchange moves the position again at the end of its
// batch): the change commits all the same.
// Threads: one object, one thread (the company's replay thread or a test).

#include <string>
#include <string_view>

#include "protocol/client_server_message.h"
#include "protocol/date_time.h"
#include "server/core/journal/journal_entry.h"
#include "server/core/objects/db_base_server.h"

namespace server::core {

enum class ReplayOutcome {
    Applied,
    StoredAlready,
    Undecided,
    Held,
    NoMemory,
    NoAnswer,
    Interrupted,
    NotMade,
    Unrecorded,
    Failed
};

enum class ReplayClass { Done, Refused, Later };

ReplayClass classOf(ReplayOutcome outcome);

// Why a change of class Later was not applied, for the operator
// (ISO-8859-1); empty for the other classes.
std::string laterReasonText(ReplayOutcome outcome);

class TProcMsgBaseServer final : public TDbBaseServer {
  public:
    void Execute() override {}

    ReplayOutcome ReplayNodeMessage(protocol::TClientServerMessage& request,
                                    const JournalEntry& source, std::string_view peerLabel,
                                    protocol::DateTime positionTime, bool record);
    // Answers true when the change is stored in the company (class Done).
    bool ProcessNodeMessage(protocol::TClientServerMessage& request, const JournalEntry& source,
                            std::string_view peerLabel, protocol::DateTime positionTime,
                            bool record);
};

// ReplayNodeMessage as `company`'s own work, outside any session: the
// replay runs in its own transactions. The one road of the friend thread,
// the site exchange and "Procesar mensaje".
ReplayOutcome ReplayInCompany(ServerContext& context, TCompanyStructure& company,
                              protocol::TClientServerMessage& request, const JournalEntry& source,
                              std::string_view peerLabel, protocol::DateTime positionTime,
                              bool record);

}  // namespace server::core
