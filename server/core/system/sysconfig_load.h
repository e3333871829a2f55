#pragma once
// SYSCONFIG_LOAD: one scope of the configuration store below a key path,
// with the saved filters of the screen that path names.
//   request  Command (SYSTEM, CURRENT_USER, CURRENT_COMPUTER, USERS,
//            COMPUTERS; any other is refused), Path (a key path without its
//            final "/"; empty: every key of the scope)
//   reply    dataset 0 KEY, VALUE of the keys strictly below Path in KEY
//            order (USERS and COMPUTERS: the owner joined to the key);
//            dataset 1 the screen's saved filters (UUID, NAME, FILTER_KIND);
//            dataset 2 their items; both empty for an empty Path.
// The path and the owners are bound parameters; the path matches as a plain
// prefix ("%" and "_" are characters like any other).

#include "server/core/objects/db_base_server.h"

namespace server::core {

class TServerObjectSYSCONFIG_LOAD final : public TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::core
