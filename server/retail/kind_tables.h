#pragma once
// ART_KINDS_CREATE_TABLES: generates an article kind's tables by DDL, in
// the request's transaction. The base table holds one row per article of
// the kind: a column per article property, GROUP_UUID for a vectorial kind,
// and UUID (the key), STATUS, CHANGE_SESSION and CHANGE_TIMESTAMP unless a
// property declares them; a vectorial kind also gets its group table
// (BASE_TABLE + "_GRP": UUID, a column per item property, STATUS and the
// stamps). Each table gets its primary key on UUID.
//
// Every name and type is checked (kind_identifiers.h), and two properties
// of one table with the same column are refused, before any DDL runs; a
// table that exists already is refused; a statement the database refuses
// fails the request, which rolls every table of the run back. The request
// needs the administrator right (the rights table).
// One object, one thread.

#include <string>
#include <string_view>

#include "server/retail/article_kinds.h"

namespace server::retail {

// The refusal texts of the name and type checks.
std::string invalidNameText(std::string_view name);
std::string invalidTypeText(std::string_view type);

class TServerObjectART_KINDS_CREATE_TABLES final : public TArticleKindWriteServer {
  public:
    void Execute() override;

  private:
    bool TableExists(const std::string& name);
};

}  // namespace server::retail
