#pragma once
// SERVER_CANCEL_QUERY: cancels an earlier request of the same session,
// named by its RequestID in StopRequestID: a queued one is dropped, a
// running one ends without any reply. The command sets no code of its own,
// so its reply goes back with code -1 and its RequestID.
// Threads: one instance per request, like every command.

#include "server/core/objects/base_server.h"

namespace server::core {

class TServerObjectSERVER_CANCEL_QUERY final : public TBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::core
