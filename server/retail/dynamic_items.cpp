/*
 * Turns the definition of an article kind into the SQL that reads its articles. The server base
 * finds the kind, and the items class then builds the select text, key column and joiner from the
 * kind's fields. FinishQuery and OpenArticle complete that text with conditions, bind it and open
 * it, leaving the caller to load and close the statement. Execute must run first, because the
 * other methods use the kind and the texts it stores.
 */
#include "server/retail/dynamic_items.h"

#include "server/core/base/server_exception.h"
#include "server/core/context/client.h"
#include "server/core/context/company_security.h"
#include "server/retail/kind_identifiers.h"
#include "server/retail/session_branch.h"

namespace server::retail {

using namespace server::core;

namespace {

constexpr size_t kKeyLength = 22;

}  // namespace

std::string quotedIdentifier(std::string_view name) {
    if (!isPlainIdentifier(name))
        throw EServerProcessException(
            reply::kRefused, "Nombre de tabla o campo no valido: \"" + std::string(name) + "\"");
    return "\"" + std::string(name) + "\"";
}

// The comparison is exact, so a kind has to spell these columns in capitals for them to be
// recognised.
bool isStampColumn(std::string_view column) {
    return column == "STATUS" || column == "CHANGE_SESSION" || column == "CHANGE_TIMESTAMP";
}

// --- kind resolution

void TServerObjectDYNAMIC_SERVER::Execute() {
    protocol::TClientServerMessage& request = Request();
    const std::string key = request.GetAsString("SQL_UUID");
    // A key of 44 characters gives characters 0 to 21 as KIND_UUID and 22 to 43 as SQL_UUID. One
    // of 22 or fewer is a plain row key, and KIND_UUID must then come in the request itself.
    if (key.size() > kKeyLength) {
        request.SetAsString("KIND_UUID", key.substr(0, kKeyLength));
        request.SetAsString("SQL_UUID", key.substr(kKeyLength, kKeyLength));
    }
    BindStatement(0);
    // m_kind points into this registry, so the shared pointer is kept as a member to hold the
    // definition alive as long as the object.
    m_kinds = companyArticleKinds(Company(), RawQuery(0));
    m_kind = FindArticleKind(m_kinds.get(), request.GetAsString("KIND_UUID"));
    if (!m_kind) RaiseError(reply::kRefused, kindMissingText());
}

std::string TServerObjectDYNAMIC_SERVER::BaseTable() const {
    return quotedIdentifier(m_kind->baseTable);
}

void TServerObjectDYNAMIC_SERVER::BindParams(int) {}

// --- the article query

void TServerObjectDYNAMIC_ITEMS::Execute() {
    TServerObjectDYNAMIC_SERVER::Execute();
    const ArticleKindDef& kind = Kind();
    // These aliases must agree with the FROM text below, since the guard receives them as the
    // tables a condition may refer to. Lookup tables are added as their joins are built.
    m_tables = {
        {"A", "ART_ITEMS"}, {"B", kind.baseTable}, {"ST", "ART_STOCK_TOTAL"}, {"PR", "ART_PRICES"}};
    std::string select;
    std::string lookups;
    int n = 0;
    for (const auto& field : kind.fields) {
        if (isStampColumn(field->columnName)) continue;
        const std::string column =
            std::string(field->inMainTable ? "A." : "B.") + quotedIdentifier(field->columnName);
        select += column + ", ";
        const auto* lookup = dynamic_cast<const ArticleKindLookupField*>(field.get());
        if (!lookup) continue;
        // n counts lookups, not fields: if only the third and fifth fields are lookups, they get
        // LT0 and LT1. ITEMS_STRUCTURE_INFO reports these aliases using the same count, so both
        // loops must skip the same fields.
        const std::string alias = "LT" + std::to_string(n);
        select += alias + ".DESCRIPTION " + quotedIdentifier(lookup->lookupAlias) + ", ";
        // The lookup follows the field's own table.
        lookups += "LEFT JOIN " + quotedIdentifier(lookup->lookupTable) + " " + alias + " ON (" +
                   column + " = " + alias + ".UUID AND " + alias + ".STATUS <> 'D') ";
        m_tables.emplace_back(alias, lookup->lookupTable);
        ++n;
    }
    // Each piece above ends in a comma, so the stock and price columns close the list.
    select += " ST.STOCK , PR.PRICE ";
    m_fromClause = " FROM ART_ITEMS A  INNER JOIN " + BaseTable() +
                   " B ON (A.UUID = B.UUID)  LEFT JOIN ART_STOCK_TOTAL ST ON (A.UUID = "
                   "ST.ITEM_UUID AND ST.BRANCH_UUID = :BRANCH_UUID)  LEFT JOIN ART_PRICES PR ON "
                   "(A.UUID = PR.ITEM_UUID AND PR.PRICE_LIST_UUID = :PRICE_LIST_UUID) " +
                   lookups;
    m_selectText = "SELECT " + select + m_fromClause + "WHERE A.STATUS <> 'D' ";
    m_keyColumn = "A.UUID";
    m_joiner = " AND ";
}

std::string TServerObjectDYNAMIC_ITEMS::UserPriceList() const {
    if (!Session()) return {};
    if (auto* user = dynamic_cast<const TSecurityUser*>(Session()->User().get()))
        return user->DefaultPriceList;
    return {};
}

// A NULL branch or price list matches no row in its LEFT JOIN, so the article is still returned,
// with an empty stock or price.
void TServerObjectDYNAMIC_ITEMS::BindParams(int i) {
    std::string priceList = Request().GetAsString("USER_PRICE_LIST_UUID");
    if (priceList.empty()) priceList = UserPriceList();
    SetParamString(i, "BRANCH_UUID", true, sessionBranch(Session(), Company()));
    SetParamString(i, "PRICE_LIST_UUID", true, priceList);
}

std::vector<TableAlias> TServerObjectDYNAMIC_ITEMS::QueryTables() const {
    std::vector<TableAlias> tables;
    for (const auto& [alias, table] : m_tables) tables.push_back({alias, table});
    return tables;
}

void TServerObjectDYNAMIC_ITEMS::FinishQuery(int i) {
    std::string sql = m_selectText;
    const GuardedCondition conditions =
        appendInfoConditions(Request(), RawQuery(0), sql, QueryTables(), m_keyColumn, false, false);
    // The tail follows the conditions, and stays empty unless a derived class sets it.
    sql += m_tail;
    SetSQL(i, sql);
    BindParams(i);
    bindGuarded(Statement(i), conditions);
    Statement(i).Open();
}

// The request's WHERE is left out on purpose here, so an article just written is found even if it
// does not meet that filter.
void TServerObjectDYNAMIC_ITEMS::OpenArticle(int i, const std::string& uuid) {
    SetSQL(i, m_selectText + m_joiner + m_keyColumn + " = :ARTICLE_UUID" + m_tail);
    BindParams(i);
    SetParamString(i, "ARTICLE_UUID", false, uuid);
    Statement(i).Open();
}

}  // namespace server::retail
