#pragma once
// Article kinds: ART_KINDS rows with their properties in ART_KIND_DETAIL
// (dataset 0 of an add or update: the article properties, columns of the
// kind's base table; dataset 1: the item properties, columns of its group
// table), and ART_KINDS_CREATE_TABLES, which generates the kind's tables
// (kind_tables.h).
//
// Before anything is written, an add or update refuses a base table or a
// property name or data type that the generator would not accept
// (kind_identifiers.h). Every write drops the company's kinds after its
// commit (article_kind_cache.h), so the article commands see the change at
// once. The kind query reads the dimension captions (FIELD_X, FIELD_X2,
// FIELD_Y) from the article properties, the ones the add flags.
// One object, one thread.

#include <string>
#include <vector>

#include "server/core/objects/db_base_server.h"
#include "server/core/registry/server_object_registry.h"
#include "server/core/tables/table_server.h"

namespace server::retail {

// The kind query: ART_KINDS_INFO and ART_KINDS_SEARCH (on A.DESCRIPTION),
// and the row pushed by an add or update.
extern const server::core::TableDescription kArticleKinds;

// The base of the commands that change kinds.
class TArticleKindWriteServer : public server::core::TDbBaseServer {
  public:
    // The company's kinds are read again by the next request.
    int Notify(protocol::TClientServerMessage& message) override;

  protected:
    // Stamps a client's request (session, time; with `adding` STATUS "A"
    // and a new UUID).
    void StampKind(bool adding);
    // Refuses (code) a base table, property name or data type the
    // generator does not accept; before any write.
    void CheckKindRequest(int code);
    // The property rows of dataset `index` that are properties (a
    // description and a data type), inserted or updated; with `prune`
    // the stored rows of that property kind that the dataset drops are
    // deleted first.
    void SaveProperties(int index, bool prune);
    // The kind's row of the kind query as push dataset 0.
    void PushKindRow(const std::string& uuid);
};

class TServerObjectART_KINDS_DETAIL_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};
class TServerObjectART_KINDS_ADD final : public TArticleKindWriteServer {
  public:
    void Execute() override;
};
class TServerObjectART_KINDS_UPDATE final : public TArticleKindWriteServer {
  public:
    void Execute() override;
};
class TServerObjectART_KINDS_DELETE final : public TArticleKindWriteServer {
  public:
    void Execute() override;
};

void addArticleKindCommands(std::vector<server::core::CommandEntry>& commands);

}  // namespace server::retail
