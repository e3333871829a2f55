#pragma once
// The configuration store's read-only lists:
//  SYSCONFIG_ALL        dataset 0: every row (ROOT, OWNER, KEY, VALUE) in
//                       ROOT, OWNER, KEY order;
//  SYSCONFIG_GETACCESS  dataset 0 the security items (DESCRIPTION, ID:
//                       their number, UUID: their key), dataset 1 the
//                       item kinds (DESCRIPTION, ID: their key), dataset 2
//                       the session user's own access values (ITEM_ID: the
//                       item's key, KIND_ID: the access definition's key,
//                       ACCESS_LEVEL) in ITEM_ID, KIND_ID order; none
//                       without a user. Access values are the account's,
//                       whatever the branch.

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
