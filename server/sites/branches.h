#pragma once
// Branches: a site of the company, held as a person (PERSONS, with its
// phones and addresses) plus a BRANCHES row under the same key. The list,
// delete and search come from the table-object pattern (table_server.h);
// ADD and UPDATE save the person first, then the branch row.
// BRANCHES_SET_NODE records which live node of the company's network this
// server is, in the server's keyed settings (the product key's NODE_UUID,
// written atomically): it takes effect at the next start, for the
// companies whose INI section names no node of their own.
// One object per request, one thread.

#include "server/core/tables/table_server.h"
#include "server/staff/movement_server.h"

namespace server::sites {

using server::core::TableDescription;

extern const TableDescription kBranches;

// BRANCHES_ADD and BRANCHES_UPDATE: the person fields, BRANCH_NUMBER,
// RESPONSIBLE, dataset 0 the phones, dataset 1 the addresses.
class TBranchSaveServer : public server::staff::TDbPersonServer {
  protected:
    void SaveBranch(bool adding);
};

class TServerObjectBRANCHES_ADD final : public TBranchSaveServer {
  public:
    void Execute() override { SaveBranch(true); }
};

class TServerObjectBRANCHES_UPDATE final : public TBranchSaveServer {
  public:
    void Execute() override { SaveBranch(false); }
};

class TServerObjectBRANCHES_SEARCH final : public server::core::TDbFindServer {
  public:
    void Execute() override;
};

class TServerObjectBRANCHES_SET_NODE final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::sites
