#pragma once
// Article groups of a vectorial kind (article_group_query.h): one model
// sold in several values of one dimension, each value a member article.
// The reads: the groups of a kind (ITEMS_GROUPS_INFO, with the members'
// shared cost and price when one group is asked for), the group table's
// columns for a client that builds its own grid (ITEMS_GROUPS_STRUCTURE_INFO),
// the dimension matrix of a group (ITEMS_GROUPS_DETAIL_INFO: every value of
// the dimension, ticked where the group has a live member) and the search
// by barcode then description (ITEMS_GROUPS_SEARCH). The writes are in
// article_group_writes.h.
//
// The list's WHERE goes through the shared guard (only columns of the
// group query's tables, literals bound). The prices are those of the
// session user's default price list. One object, one thread.

#include <memory>
#include <vector>

#include "server/core/objects/db_base_server.h"
#include "server/core/registry/server_object_registry.h"
#include "server/core/search/dynamic_search.h"
#include "server/retail/article_group_query.h"

namespace server::core {
class TClient;
}

namespace server::retail {

// The session user's default price list (empty without a session).
std::string sessionPriceList(const std::shared_ptr<server::core::TClient>& session);

// The base of the group reads: the company's kinds, held for the request.
class TArticleGroupReadServer : public server::core::TDbReadOnlyBaseServer {
  protected:
    // The request's kind (resolveGroupKind), on raw query 0.
    const ArticleKindDef& RequestKind();

  private:
    std::shared_ptr<const ArticleKindRegistry> m_kinds;
};

class TServerObjectITEMS_GROUPS_INFO final : public TArticleGroupReadServer {
  public:
    void Execute() override;

  private:
    // COST and PRICE of each row: its first member's (by UUID).
    void FillCostAndPrice(const ArticleKindDef& kind);
};

class TServerObjectITEMS_GROUPS_STRUCTURE_INFO final : public TArticleGroupReadServer {
  public:
    void Execute() override;
};

class TServerObjectITEMS_GROUPS_DETAIL_INFO final : public TArticleGroupReadServer {
  public:
    void Execute() override;
};

class TServerObjectITEMS_GROUPS_SEARCH final : public server::core::TServerObjectDYNAMIC_SEARCH {
  public:
    void Execute() override;

  private:
    std::shared_ptr<const ArticleKindRegistry> m_kinds;
};

void addArticleGroupCommands(std::vector<server::core::CommandEntry>& commands);

}  // namespace server::retail
