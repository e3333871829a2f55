#pragma once
// User groups and their membership graph: USER_GROUPS_INFO, _ADD, _UPDATE,
// _DELETE, _SEARCH and GROUPS_GROUP_LINKS. A group contains users ("U")
// and other groups ("G") through USER_GROUPS_LINKS; ADD and UPDATE rewrite
// the group's links from dataset 0 (the groups it belongs to, PARENT_UUID)
// and dataset 1 (its members, CHILD_UUID and CHILD_KIND).
//
// A save that would make a group belong to itself, directly or through
// any number of other groups, is refused (a walk with a visited set over
// the links as written), so the graph stays acyclic. The group push
// carries the group's row, its parent and member links, MY_DESCRIPTION and
// the keys of the groups whose link lists changed (streams 0 and 1).
// After the commit of any of the writes the rights are reloaded
// (rights_refresh.h): a new group joins the company's group list, a
// deleted one leaves it, and the members' rights follow at once; a request
// that fails leaves the security caches as they were.
// One object per request, one thread.

#include <string>
#include <vector>

#include "server/core/tables/table_server.h"
#include "server/security/rights_refresh.h"

namespace server::accounts {

extern const server::core::TableDescription kUserGroups;

// The steps USER_GROUPS_ADD and USER_GROUPS_UPDATE share.
class TUserGroupSaveServer : public TRightsRefreshing<server::core::TTableServerBase> {
  public:
    TUserGroupSaveServer() : TRightsRefreshing<server::core::TTableServerBase>(kUserGroups) {}

  protected:
    void SaveGroup(bool adding);

  private:
    void RewriteLinks(const std::string& uuid, bool adding, std::vector<std::string>& parents,
                      std::vector<std::string>& members);
    void RefuseCycles(const std::string& uuid, protocol::TClientServerMessage& request);
    void PushGroup(const std::string& uuid, const std::vector<std::string>& parents,
                   const std::vector<std::string>& members);
};

class TServerObjectUSER_GROUPS_ADD final : public TUserGroupSaveServer {
  public:
    void Execute() override { SaveGroup(true); }
};

class TServerObjectUSER_GROUPS_UPDATE final : public TUserGroupSaveServer {
  public:
    void Execute() override { SaveGroup(false); }
};

class TServerObjectUSER_GROUPS_DELETE final
    : public TRightsRefreshing<server::core::TTableDeleteServer> {
  public:
    TServerObjectUSER_GROUPS_DELETE()
        : TRightsRefreshing<server::core::TTableDeleteServer>(kUserGroups) {}
};

class TServerObjectGROUPS_GROUP_LINKS final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::accounts
