#pragma once
// What the article-group commands share: the kind a request names and the
// group query of that kind. An article group is a row of the kind's group
// table (BASE_TABLE + "_GRP"); its members are articles (ART_ITEMS rows
// with their base-table rows) that carry the group's UUID in GROUP_UUID and
// one value of the kind's first dimension.
//
// Every table and column name these commands write into SQL text comes from
// the company's kind registry (article_kind_cache.h), is checked once more
// as a plain identifier and goes out double-quoted; every value is bound.
// Refusals raise EServerProcessException with code 6.
// Pure functions over a registry the caller holds; any thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/client_server_message.h"
#include "server/core/tables/table_server.h"
#include "server/schema/article_kinds.h"

namespace server::retail {

using server::schema::ArticleKindDef;
using server::schema::ArticleKindDimension;
using server::schema::ArticleKindRegistry;

// The registry's kind for the request: KIND_UUID, or a SQL_UUID longer than
// 22 characters, the kind's key followed by a row key, which is split into
// KIND_UUID and SQL_UUID in the request. With `kindKeyOnly` only KIND_UUID
// is read. A kind the registry lacks raises code 6 with `missingText`.
const ArticleKindDef& resolveGroupKind(protocol::TClientServerMessage& request,
                                       const ArticleKindRegistry* kinds,
                                       const std::string& missingText, bool kindKeyOnly = false);

// The kind's first dimension; a kind without one raises code 6.
const ArticleKindDimension& groupDimension(const ArticleKindDef& kind);

// `name` double-quoted; a name that is not a plain identifier raises code 6.
std::string quotedName(std::string_view name);

// The group table, and the base table, quoted.
std::string groupTableName(const ArticleKindDef& kind);
std::string baseTableName(const ArticleKindDef& kind);

// The group fields the commands select and write: all but those named
// STATUS, CHANGE_SESSION or CHANGE_TIMESTAMP (the group table's own).
std::vector<const server::schema::ArticleKindField*> groupColumns(const ArticleKindDef& kind);

// Whether the kind's base table has the members' COST column.
bool hasMemberCost(const ArticleKindDef& kind);

// The group query of a kind: "A.UUID", then every group field but the stamp
// names, each lookup field followed by the looked-up DESCRIPTION under its
// alias, from the group table "A" with a LEFT JOIN per lookup ("LT" + n).
struct GroupQuery {
    std::string columns;  // the select list, without a final separator
    std::string from;     // " FROM <group table> A <lookup joins>"
    std::vector<std::pair<std::string, std::string>> tables;  // alias, table

    // "SELECT " + columns + extra + from + " WHERE A.STATUS <> 'D'".
    std::string text(std::string_view extraColumns = {}) const;
    // The tables of the query for the WHERE guard; views into `tables`.
    std::vector<server::core::TableAlias> aliases() const;
};
GroupQuery groupQuery(const ArticleKindDef& kind);

}  // namespace server::retail
