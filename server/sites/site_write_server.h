#pragma once
// TSiteWriteServer: the base of the multi-site commands that write rows of
// their own (nodes, links, branch messages). It adds the stamping rule of
// every replicated write: a request without CHANGE_SESSION is stamped with
// the session's id and now; a replayed one keeps the stamps of its source.
// One object, one thread.

#include "server/core/objects/db_base_server.h"

namespace server::sites {

class TSiteWriteServer : public server::core::TDbBaseServer {
  protected:
    void StampWhenMissing();
};

}  // namespace server::sites
