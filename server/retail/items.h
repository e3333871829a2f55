#pragma once
// The article commands over a kind's tables (dynamic_items.h): list,
// dimension values, field structure, add, modify, delete and search.
//
// An article is its ART_ITEMS row (the main-table fields, ARTICLE_KIND_UUID)
// and its row in the kind's base table under the same UUID (the kind's own
// fields, the stamps and STATUS). A client's add or modify is completed
// before anything is written (UUID, STATUS "A", stamps, the user's price
// list), so the journaled request replays the same rows. An active article
// may not take another's barcode (10 on add, 11 on modify). Deletion marks
// both rows "D". One object, one thread.

#include <vector>

#include "server/core/registry/server_object_registry.h"
#include "server/core/search/dynamic_search.h"
#include "server/retail/dynamic_items.h"

namespace server::retail {

// The articles of the kind (filtered list: the client's filter dataset is
// merged into WHERE first).
class TServerObjectITEMS_INFO final : public TServerObjectDYNAMIC_ITEMS {
  public:
    bool ReadsOnly() const override { return true; }
    void Execute() override;
};

// The values of the kind's first dimension and whether the article's group
// table rows name them (CO_MODE 0: the article's, 1: every value, other:
// every value against the article's). Nothing for a kind that is not
// vectorial; a vectorial kind without a dimension is refused (6).
class TServerObjectITEMS_DETAIL_INFO final : public TServerObjectDYNAMIC_ITEMS {
  public:
    bool ReadsOnly() const override { return true; }
    void Execute() override;
};

// The kind's fields as a client builds its grid from them: STRUCTURE_KIND,
// dataset 0 the fields (with the lookups' descriptions), dataset 1 the
// lookups.
class TServerObjectITEMS_STRUCTURE_INFO final : public TServerObjectDYNAMIC_ITEMS {
  public:
    bool ReadsOnly() const override { return true; }
    void Execute() override;
};

// The base of the add and modify: completing the request and writing the
// two rows.
class TItemWriteServer : public TServerObjectDYNAMIC_ITEMS {
  protected:
    // Stamps a client's request (session, time, STATUS "A"; `adding`: a new
    // UUID) and gives USER_PRICE_LIST_UUID the user's default when empty.
    void StampItem(bool adding);
    // Refuses (`code`) a barcode an active article (other than the
    // request's own when `excludeOwn`) has.
    void CheckBarcode(int code, bool excludeOwn);
    // Binds the field's request value on statement `i`: text (blank
    // NULL), date and time (zero NULL), integer, float; other kinds NULL.
    void BindField(int i, const ArticleKindField& field);
    // The columns of the kind's base table an article writes: the fields
    // outside ART_ITEMS, then UUID, the stamps and STATUS.
    std::vector<const ArticleKindField*> KindTableFields() const;
    // The article's row of the article query as push dataset 0; reply UUID;
    // IsUpdate.
    void FinishWrite();
};

class TServerObjectITEMS_ADD final : public TItemWriteServer {
  public:
    void Execute() override;
};
class TServerObjectITEMS_MODIFY final : public TItemWriteServer {
  public:
    void Execute() override;
};
class TServerObjectITEMS_DELETE final : public TServerObjectDYNAMIC_ITEMS {
  public:
    void Execute() override;
};

// BARCODE, CODE, DESCRIPTION beginning with FIND_TEXT (case-insensitive),
// in that order, among the kind's active articles (kind from KIND_UUID).
class TServerObjectITEMS_SEARCH final : public server::core::TServerObjectDYNAMIC_SEARCH {
  public:
    TServerObjectITEMS_SEARCH();
    void Execute() override;
};

void addItemCommands(std::vector<server::core::CommandEntry>& commands);

}  // namespace server::retail
