#pragma once
// pushToSessions: sends one message, as it is, to the logged-in sessions of
// a company (or of every company), each frame under the session's send lock
// while the session list is held (order: list, then send lock). The frame is
// encoded once per compression kind in use. A session whose connection is
// closed is skipped; one whose send fails is logged and skipped, so one
// broken client never stops the others nor fails the request.
// Threads: any thread.

#include "protocol/client_server_message.h"

namespace server::core {

class SessionList;
class TCompanyStructure;

// Answers the number of sessions reached. Nothing is sent for a message
// without parameters, streams and datasets. company none: every company.
int pushToSessions(const SessionList& sessions, const protocol::TClientServerMessage& message,
                   const TCompanyStructure* company);

}  // namespace server::core
