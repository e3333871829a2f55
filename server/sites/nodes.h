#pragma once
// Nodes: the server installations of the company's multi-site network,
// each at a branch (NODES; NODE_TYPE 0 branch node, 1 central node). The
// node view marks with IS_NODE "T" the node of the company that runs the
// request, so its list, read-back and search bind :NODE_UUID; that is why
// these commands are written out instead of described as a table. A
// description may not repeat, deleted nodes included. The delete is the
// table-object pattern's soft delete. One object per request, one thread.

#include "server/core/search/find_server.h"
#include "server/core/tables/table_server.h"
#include "server/sites/site_write_server.h"

namespace server::sites {

using server::core::TableDescription;

// The node table (the delete and the WHERE guard's columns).
extern const TableDescription kNodes;

class TServerObjectNODES_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

class TNodeSaveServer : public TSiteWriteServer {
  protected:
    void SaveNode(bool adding);
};

class TServerObjectNODES_ADD final : public TNodeSaveServer {
  public:
    void Execute() override { SaveNode(true); }
};

class TServerObjectNODES_UPDATE final : public TNodeSaveServer {
  public:
    void Execute() override { SaveNode(false); }
};

class TServerObjectNODES_SEARCH final : public server::core::TDbFindServer {
  public:
    void Execute() override;

  protected:
    void BindSearchParams() override;
};

}  // namespace server::sites
