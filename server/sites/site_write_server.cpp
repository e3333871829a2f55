/*
 * Decides by the session field alone whether a write request still needs its two change stamps.
 */
#include "server/sites/site_write_server.h"

#include "protocol/date_time.h"
#include "server/core/context/client.h"

namespace server::sites {

using namespace server::core;

void TSiteWriteServer::StampWhenMissing() {
    protocol::TClientServerMessage& request = Request();
    // A request with a session but no timestamp is left untouched.
    if (!request.GetAsString(field::kChangeSession).empty()) return;
    request.SetAsString(field::kChangeSession, Session() ? Session()->SessionID() : std::string());
    request.SetAsDateTime(field::kChangeTimestamp, protocol::DateTime::now());
}

}  // namespace server::sites
