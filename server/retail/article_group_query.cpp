/*
 * Finds the article kind a request means and turns its registry definition into quoted SQL names
 * and the SELECT of its groups. resolveGroupKind comes first, and the other functions work on the
 * definition it returns. Kinds, dimensions and fields are handed out as references or pointers
 * into the registry, which must outlive their use.
 */
#include "server/retail/article_group_query.h"

#include "server/core/base/server_exception.h"
#include "server/retail/article_kind_cache.h"
#include "server/retail/kind_identifiers.h"
#include "server/retail/kind_tables.h"

namespace server::retail {

using server::core::EServerProcessException;
using server::schema::ArticleKindLookupField;

namespace {

constexpr size_t kKeyLength = 22;

}  // namespace

const ArticleKindDef& resolveGroupKind(protocol::TClientServerMessage& request,
                                       const ArticleKindRegistry* kinds,
                                       const std::string& missingText, bool kindKeyOnly) {
    if (!kindKeyOnly) {
        const std::string key = request.GetAsString("SQL_UUID");
        // A combined key of 44 characters is cut into 22 for the kind and 22 for the row. The
        // request then holds the short SQL_UUID, so a second call does not split it again.
        if (key.size() > kKeyLength) {
            request.SetAsString("KIND_UUID", key.substr(0, kKeyLength));
            request.SetAsString("SQL_UUID", key.substr(kKeyLength, kKeyLength));
        }
    }
    const ArticleKindDef* kind =
        server::schema::FindArticleKind(kinds, request.GetAsString("KIND_UUID"));
    if (!kind) throw EServerProcessException(protocol::reply::kRefused, missingText);
    return *kind;
}

const ArticleKindDimension& groupDimension(const ArticleKindDef& kind) {
    if (kind.dimensions.empty())
        throw EServerProcessException(protocol::reply::kRefused, noDimensionText());
    return kind.dimensions.front();
}

std::string quotedName(std::string_view name) {
    // The quotes are added without escaping, so this check has to keep a name that contains one
    // out of the SQL text.
    if (!isPlainIdentifier(name))
        throw EServerProcessException(protocol::reply::kRefused, invalidNameText(name));
    return "\"" + std::string(name) + "\"";
}

std::string groupTableName(const ArticleKindDef& kind) {
    return quotedName(kind.baseTable + "_GRP");
}

std::string baseTableName(const ArticleKindDef& kind) {
    return quotedName(kind.baseTable);
}

std::vector<const server::schema::ArticleKindField*> groupColumns(const ArticleKindDef& kind) {
    std::vector<const server::schema::ArticleKindField*> columns;
    for (const auto& field : kind.groupFields) {
        const std::string& name = field->columnName;
        // The writing commands name these columns themselves; returning them here would list a
        // column twice in the INSERT.
        if (name != "STATUS" && name != "CHANGE_SESSION" && name != "CHANGE_TIMESTAMP")
            columns.push_back(field.get());
    }
    return columns;
}

bool hasMemberCost(const ArticleKindDef& kind) {
    for (const auto& field : kind.fields)
        if (!field->inMainTable && field->columnName == "COST") return true;
    return false;
}

std::string GroupQuery::text(std::string_view extraColumns) const {
    // The WHERE is part of the text, so a caller adds conditions with " AND ". `extraColumns` has
    // to begin with its own ", ".
    return "SELECT " + columns + std::string(extraColumns) + from + " WHERE A.STATUS <> 'D'";
}

std::vector<server::core::TableAlias> GroupQuery::aliases() const {
    std::vector<server::core::TableAlias> list;
    for (const auto& [alias, table] : tables) list.push_back({alias, table});
    return list;
}

GroupQuery groupQuery(const ArticleKindDef& kind) {
    GroupQuery query;
    query.columns = "A.UUID";
    query.tables.emplace_back("A", kind.baseTable + "_GRP");
    std::string joins;
    int lookups = 0;
    for (const server::schema::ArticleKindField* field : groupColumns(kind)) {
        const std::string column = quotedName(field->columnName);
        query.columns += ", A." + column;
        const auto* lookup = dynamic_cast<const ArticleKindLookupField*>(field);
        if (!lookup) continue;
        // The counter advances for lookup fields alone: the first is LT0, the next LT1, however
        // many plain fields lie between.
        const std::string alias = "LT" + std::to_string(lookups++);
        query.columns += ", " + alias + ".DESCRIPTION " + quotedName(lookup->lookupAlias);
        // The status test belongs in the ON clause: a deleted lookup row then leaves DESCRIPTION
        // null, while in the WHERE it would drop the group from the result.
        joins += " LEFT JOIN " + quotedName(lookup->lookupTable) + " " + alias + " ON (A." +
                 column + " = " + alias + ".UUID AND " + alias + ".STATUS <> 'D')";
        query.tables.emplace_back(alias, lookup->lookupTable);
    }
    query.from = " FROM " + groupTableName(kind) + " A" + joins;
    return query;
}

}  // namespace server::retail
