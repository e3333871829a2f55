#pragma once
// The article kinds of a company, as the article commands read them: built
// from ART_KINDS and ART_KIND_DETAIL on first use and held by the company
// (TCompanyStructure::Extension). A command that changes a kind drops the
// company's copy after its commit (from its Notify), so the next request
// reads the kinds again: a kind created or changed is usable at once,
// without a restart.
//
// How a kind's rows become a definition (article_kinds.h types):
//  - fields: the columns of ART_ITEMS every article has (UUID, BARCODE,
//    CODE, DESCRIPTION, STATUS, CHANGE_SESSION, CHANGE_TIMESTAMP; in the
//    main table), then the kind's article properties (PROPERTY_KIND "A"), in
//    the kind's base table, each once by name. "TIPO::TALLE" is the
//    SIZE_UUID column looking up ART_SIZES (its DESCRIPTION as SIZE_DESC),
//    "TIPO::COLOR" the COLOR_UUID column;
//  - dimensions: of a vectorial or matrix kind, its ART_SIZES lookup
//    property (the one flagged IS_COL first);
//  - group fields: the item properties (PROPERTY_KIND "I"), the columns of
//    the group table.
// A kind whose base table, or a property whose name or data type, fails
// the checks of kind_identifiers.h is left out (logged): nothing from a
// kind reaches SQL text unchecked.
//
// The registry handed out is immutable and shared: a request keeps the one
// it got for its whole run. Any thread.

#include <memory>
#include <string>

#include "server/schema/article_kinds.h"

namespace server::core {
class TCompanyStructure;
}
namespace server::db {
class TInterfaseDataset;
}

namespace server::retail {

using server::schema::ArticleKindDef;
using server::schema::ArticleKindRegistry;

// Every live kind (STATUS <> 'D'), read through `statement` (free to use,
// bound to a transaction of the company).
std::unique_ptr<ArticleKindRegistry> loadArticleKinds(server::db::TInterfaseDataset& statement);

// The company's kinds, read through `statement` when the company holds
// none; an empty registry without a company.
std::shared_ptr<const ArticleKindRegistry> companyArticleKinds(
    server::core::TCompanyStructure* company, server::db::TInterfaseDataset& statement);

// Drops the company's kinds (after a committed change of a kind).
void dropArticleKinds(server::core::TCompanyStructure* company);

// The refusal of a kind the company does not hold (code 6, ISO-8859-1),
// and of a kind without the dimension a command needs.
std::string kindMissingText();
std::string noDimensionText();

}  // namespace server::retail
