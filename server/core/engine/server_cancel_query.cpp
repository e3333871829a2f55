#include "server/core/engine/server_cancel_query.h"

#include "server/core/engine/process_manager.h"

namespace server::core {

void TServerObjectSERVER_CANCEL_QUERY::Execute() {
    TProcessManager* engine = Context().engine;
    if (!engine || !Session()) return;  // only a session's queued requests can be named
    engine->CancelRequest(Session().get(), Request().GetAsInteger(field::kStopRequestID));
}

}  // namespace server::core
