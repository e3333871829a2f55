#pragma once
// The configuration store's read-only lists:
//  SYSCONFIG_ALL        dataset 0: every row (ROOT, OWNER, KEY, VALUE) in
//                       ROOT, OWNER, KEY order;
//  SYSCONFIG_GETACCESS  dataset 0 the security items (DESCRIPTION, ID),
//                       dataset 1 the access kinds (DESCRIPTION, ID),
//                       dataset 2 the session user's own access values on
//                       the company's branch (ITEM_ID, KIND_ID,
//                       ACCESS_LEVEL); none without a user.

#include "server/core/objects/db_base_server.h"

namespace server::core {

class TServerObjectSYSCONFIG_ALL final : public TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

class TServerObjectSYSCONFIG_GETACCESS final : public TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::core
