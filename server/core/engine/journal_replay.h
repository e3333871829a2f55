#pragma once
// TProcMsgBaseServer: the "self" of a replay. Bound to a company (and a
// request of its own, which receives the description of a failed replay),
// it runs requests journaled elsewhere (a friend company's write, a failed
// replay retried) against that company, under the identity of their source
// journal entry:
//
//   find the command ── none ──────────────────────────────► Failed
//   make it (no session, no node, this company) and run its life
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
//     refused by the database (a conflict, a rule the change breaks):
//       rollback, and with `record` a FAILED_MESSAGES row (once per
//       node, time and ID) ──────────────────────────────────► Failed
//     no answer from the database (silent past the bound, gone, no
//       attachment had): rollback, nothing recorded ───────► NoAnswer
//     the commit got no answer: the table of replayed keys is read (if
//       the database answers within the bound); stored ─► its journal row is made sure of
//       (copied from the outbox) ──────────────────────────► Applied;
//       not stored, or still no answer ───────────────────► NoAnswer
//     (an entry found stored already has its journal row made sure of
//     the same way)
//
// The replay's calls on a database server wait as long as its caller's
// (call_bound.h): an exchange's bound, the friend thread's, a pending
// message's request; never the replayed request's own TimeOut. A change
// that got no answer is no refusal: its caller tries it again later.
//
// So an entry is applied once per company however many processes receive
// it at once, the position advances only with a committed replay, and the
// journal never records a replay whose data was rolled back. A position
// row that another process of the company is writing at the same moment is
// left to it (the exchange moves the position again at the end of its
// batch): the change commits all the same.
// Threads: one object, one thread (the company's replay thread or a test).

#include <string_view>

#include "protocol/client_server_message.h"
#include "protocol/date_time.h"
#include "server/core/journal/journal_entry.h"
#include "server/core/objects/db_base_server.h"

namespace server::core {

enum class ReplayOutcome { Applied, StoredAlready, Undecided, NoAnswer, Failed };

class TProcMsgBaseServer final : public TDbBaseServer {
  public:
    void Execute() override {}

    ReplayOutcome ReplayNodeMessage(protocol::TClientServerMessage& request,
                                    const JournalEntry& source, std::string_view peerLabel,
                                    protocol::DateTime positionTime, bool record);
    // Answers true when the change is stored in the company: the request
    // ran (a write committed), or the entry was stored already.
    bool ProcessNodeMessage(protocol::TClientServerMessage& request, const JournalEntry& source,
                            std::string_view peerLabel, protocol::DateTime positionTime,
                            bool record);
};

}  // namespace server::core
