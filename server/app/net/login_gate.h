#pragma once
// The login gate of both listeners: which requests a peer may send before it
// has logged in. The client port and the node port ask the same two
// functions with their peer kind.
//
// A peer that has logged in passes with anything. Before that:
//  - a client session (client port) passes with LOGIN and SYSTEM_INFO, and
//    with the other commands of the first company's pre-login list except
//    the SQL gateway's SQL_OPEN, SQL_EXEC, SQL_COMMIT and SQL_ROLLBACK and
//    the update upload EXEUPD_PUT, which need a logged-in session; a refusal
//    reads "Server <command> error. User is not logged in.";
//  - a peer node (node port) passes with SERVERLOGIN and SERVERQUERYCOMPANYS;
//    a refusal reads "Server <command> error. Node is not logged in.".
// Command names are compared without regard to case. A refusal has code 8
// and echoes the request's RequestID.
// Pure functions; any thread.

#include <string_view>

#include "protocol/client_server_message.h"

namespace server::core {
class TCompanyStructures;
}  // namespace server::core

namespace server::net {

enum class PeerKind { Client, Node };

bool passesLoginGate(PeerKind peer, bool loggedIn, std::string_view command,
                     const server::core::TCompanyStructures& companies);

// The code-8 reply to a request the gate refused.
protocol::TClientServerMessage notLoggedInReply(PeerKind peer,
                                                const protocol::TClientServerMessage& request);

}  // namespace server::net
