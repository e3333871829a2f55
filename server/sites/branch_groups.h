#pragma once
// Branch groups: named sets of branches (BRANCHES_GROUPS, members in
// BRANCHES_GROUPS_DETAIL, deleted physically). The group commands are the
// table-object pattern (table_server.h); ADD and UPDATE then make the
// stored members those of request dataset 0 (columns UUID, BRANCH_UUID):
// members no longer listed are deleted, a branch not yet in the group is
// inserted under the row's UUID, or a new key written back into the
// dataset so a replay elsewhere makes the same rows; a branch already in
// the group keeps its row. BRANCHES_GROUPS_DETAIL_INFO lists a group's
// members with the branch names. One object per request, one thread.

#include "server/core/tables/table_server.h"

namespace server::sites {

using server::core::TableDescription;

extern const TableDescription kBranchGroups;

class TServerObjectBRANCHES_GROUPS_DETAIL_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::sites
