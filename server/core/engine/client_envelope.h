#pragma once
// What the server stamps on a client's request when it arrives, before the
// job is queued: whatever the request carried, SessionID is the session's
// id and NodeUUID / BranchUUID those of the session's company (of the first
// company while the session has none); IsUpdate, CHANGE_SESSION and
// CHANGE_TIMESTAMP are removed, so the update kind is decided by the server
// object alone and the row stamps are completed by it from the session and
// the server's clock (a request that carries them is a replay, which a
// client cannot pretend to be).
// Requests of nodes, scheduled tasks and terminals are not stamped here.
// Threads: the caller's; reads the session's thread-safe state.

#include "protocol/client_server_message.h"

namespace server::core {

class TClient;
class TCompanyStructures;

void stampClientEnvelope(protocol::TClientServerMessage& request, const TClient& session,
                         const TCompanyStructures& companies);

}  // namespace server::core
