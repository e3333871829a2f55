#pragma once
// The login gate of the client listener: which requests a session may send
// before it has logged in.
//
// A logged-in session (LOGIN, or the gateway's REMOTEDB_LOGIN) passes with
// anything. Before that: LOGIN and SYSTEM_INFO pass (any case); the other
// commands of the first company's pre-login list pass too, except the SQL
// gateway's SQL_OPEN, SQL_EXEC, SQL_COMMIT and SQL_ROLLBACK and the update
// upload EXEUPD_PUT, which need a logged-in session. Everything else is
// answered with code 8 and "Server <command> error. User is not logged in."
// Pure functions; any thread.

#include <string_view>

#include "protocol/client_server_message.h"

namespace server::core {
class TClient;
class TCompanyStructures;
}  // namespace server::core

namespace server::app {

bool PassesLoginGate(bool loggedIn, std::string_view command,
                     const server::core::TCompanyStructures& companies);

// The code-8 reply for a refused request (its RequestID echoed).
protocol::TClientServerMessage NotLoggedInReply(const protocol::TClientServerMessage& request);
// The code-8 reply to a peer node that has not logged in.
protocol::TClientServerMessage NodeNotLoggedInReply(const protocol::TClientServerMessage& request);

}  // namespace server::app
