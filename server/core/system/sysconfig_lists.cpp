#include "server/core/system/sysconfig_lists.h"

#include <memory>
#include <string>

#include "server/core/context/client.h"
#include "server/core/context/company_structure.h"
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
    SetSQL(0, "SELECT DESCRIPTION,ID FROM SECURITY_ITEMS ORDER BY DESCRIPTION");
    Statement(0).Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, Statement(0));
    SetSQL(1, "SELECT DESCRIPTION,ID FROM SECURITY_KINDS ORDER BY DESCRIPTION");
    Statement(1).Open();
    server::db::LoadDatasetFromQuery(Reply(), 1, Statement(1));
    // An empty user or branch binds NULL, which matches no row.
    std::shared_ptr<TUser> user = Session() ? Session()->User() : nullptr;
    SetSQL(2,
           "SELECT ITEM_ID,KIND_ID,ACCESS_LEVEL FROM SECURITY_ACCESS WHERE USER_KIND='U' AND "
           "USER_PERSON_ID = :USER_ID AND USER_BRANCH_ID = :BRANCH_ID ORDER BY ITEM_ID,KIND_ID");
    SetParamString(2, "USER_ID", true, user ? user->UserUUID() : std::string());
    SetParamString(2, "BRANCH_ID", true, Company() ? Company()->BranchUUID() : std::string());
    Statement(2).Open();
    server::db::LoadDatasetFromQuery(Reply(), 2, Statement(2));
    Reply().Code = reply::kSuccess;
}

}  // namespace server::core
