#pragma once
// SECURITY_ITEMS_UPDATE: the security-item catalogue saves its whole item
// table. Dataset 0, read by field name: OLD_UUID (the stored key, or a key
// not yet used for a new item), UUID (the key it is to have), ID,
// DESCRIPTION, DEPENDS_ON_ITEM_UUID (blank: a root), KIND_UUID, ON_SYSTEM.
// A row whose OLD_UUID names no item is inserted; otherwise the item is
// updated and, when its key changes, its children's parent key and its
// stored access values follow it, so a renamed item keeps its subtree and
// its rights. Items absent from the dataset stay as stored. Blank texts
// bind NULL; every value is bound. After the commit the template of the
// item tree and every logged-in user's rights are reloaded
// (rights_refresh.h).
// One object per request, one thread.

#include "server/core/objects/db_base_server.h"
#include "server/security/rights_refresh.h"

namespace server::accounts {

class TServerObjectSECURITY_ITEMS_UPDATE final
    : public TRightsRefreshing<server::core::TDbBaseServer> {
  public:
    void Execute() override;
};

}  // namespace server::accounts
