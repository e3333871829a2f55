#pragma once
// TProcMsgBaseServer: the "self" of a replay. Bound to a company (and a
// request of its own, which receives the description of a failed replay),
// it runs requests journaled elsewhere (a friend company's write, a failed
// replay retried) against that company, under the identity of their source
// journal entry:
//
//   find the command ── none ──────────────────────────────► false
//   make it (no session, no node, this company) and run its life
//   (server_object_life.h):
//     plain object: raised ─► false, else true
//     no connections ────────────────────────────────────────► false
//     read or cancel (rolled back) ─────────────────────────► true
//     write: journal row under the source identity, and with `record`
//       the replication position, both before the commit; commit (data
//       and position together), then the journal; push to this company ► true
//     raised before the commit: rollback, and with `record` a
//       FAILED_MESSAGES row (once per node, time and ID) ───► false
//
// So the position advances only with a committed replay, and the journal
// never records a replay whose data was rolled back.
// Threads: one object, one thread (the company's replay thread or a test).

#include <string_view>

#include "protocol/client_server_message.h"
#include "protocol/date_time.h"
#include "server/core/journal/journal_entry.h"
#include "server/core/objects/db_base_server.h"

namespace server::core {

class TProcMsgBaseServer final : public TDbBaseServer {
  public:
    void Execute() override {}

    // Answers true only when the request ran (and a write was committed).
    bool ProcessNodeMessage(protocol::TClientServerMessage& request, const JournalEntry& source,
                            std::string_view peerLabel, protocol::DateTime positionTime,
                            bool record);
};

}  // namespace server::core
