#include "server/core/system/sysconfig_lists.h"

#include <memory>
#include <string>

#include "server/core/context/client.h"
#include "server/core/context/user.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"

namespace server::core {

void TServerObjectSYSCONFIG_ALL::Execute() {
    SetSQL(0, "SELECT ROOT,OWNER,\"KEY\",\"VALUE\" FROM SYSCONFIG ORDER BY ROOT,OWNER,\"KEY\"");
    Statement(0).Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, Statement(0));
    Reply().Code = reply::kSuccess;
}

void TServerObjectSYSCONFIG_GETACCESS::Execute() {
    // Items and kinds are keyed by UUID, which is what an access value
    // names; the items keep their number (ID) beside the key.
    SetSQL(0, "SELECT DESCRIPTION,ID,UUID FROM SECURITY_ITEMS ORDER BY DESCRIPTION");
    Statement(0).Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, Statement(0));
    SetSQL(1, "SELECT DESCRIPTION,UUID ID FROM SECURITY_KINDS ORDER BY DESCRIPTION");
    Statement(1).Open();
    server::db::LoadDatasetFromQuery(Reply(), 1, Statement(1));
    // Access values belong to an account, not to a branch. An empty user
    // binds NULL, which matches no row.
    std::shared_ptr<TUser> user = Session() ? Session()->User() : nullptr;
    SetSQL(2,
           "SELECT SECURITY_ITEM_UUID ITEM_ID,SECURITY_KIND_UUID KIND_ID,ACCESS_LEVEL FROM "
           "SECURITY_ACCESS WHERE USER_KIND='U' AND USER_UUID = :USER_ID ORDER BY "
           "SECURITY_ITEM_UUID,SECURITY_KIND_UUID");
    SetParamString(2, "USER_ID", true, user ? user->UserUUID() : std::string());
    Statement(2).Open();
    server::db::LoadDatasetFromQuery(Reply(), 2, Statement(2));
    Reply().Code = reply::kSuccess;
}

}  // namespace server::core
