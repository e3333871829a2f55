#pragma once
// The bases of the commands that work on articles of a kind whose table
// and columns are known only at run time (article_kind_cache.h):
//
// TServerObjectDYNAMIC_SERVER resolves the request's kind. SQL_UUID longer
// than 22 characters carries the kind's key and the row's key (44
// characters): it is split into KIND_UUID and SQL_UUID. A kind the company
// does not hold is refused with code 6.
//
// TServerObjectDYNAMIC_ITEMS builds the article query of the kind: the
// ART_ITEMS row (alias A) joined with the kind's base table (B), the stock
// of the session's branch (ST), the price in the request's or the user's
// price list (PR) and one LEFT JOIN per lookup field (LT0, LT1 ...). Every
// table and column name of a kind is checked (kind_identifiers.h) and
// written double-quoted; values are bound. FinishQuery narrows it by the
// request's WHERE, through the shared guard, and SQL_UUID.
//
// Both derive from the movement base for its stamping rule: a client's
// request (no CHANGE_SESSION; the envelope strips a forged one) is stamped
// from its session, a replay keeps its own stamps.
// The resolved kind is held by the object for its whole run. One object,
// one thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/search/where_guard.h"
#include "server/core/tables/table_server.h"
#include "server/retail/article_kind_cache.h"
#include "server/staff/movement_server.h"

namespace server::retail {

using server::schema::ArticleKindField;
using server::schema::ArticleKindLookupField;

// `name` double-quoted, after the identifier check; a name that fails it
// is refused (code 6): nothing from a kind reaches SQL text unchecked.
std::string quotedIdentifier(std::string_view name);

// Whether the column is one of the stamp columns no list shows.
bool isStampColumn(std::string_view column);

class TServerObjectDYNAMIC_SERVER : public server::staff::TDbMovementServer {
  public:
    void Execute() override;

  protected:
    // The kind resolved by Execute (never null after it).
    const ArticleKindDef& Kind() const { return *m_kind; }
    // The kind's base table, quoted.
    std::string BaseTable() const;
    // Binds the query's own parameters on statement `i` (none here).
    virtual void BindParams(int i);

    std::string m_fromClause;
    std::string m_selectText;
    std::string m_keyColumn;
    std::string m_joiner;
    std::string m_tail;

  private:
    std::shared_ptr<const ArticleKindRegistry> m_kinds;
    const ArticleKindDef* m_kind = nullptr;
};

class TServerObjectDYNAMIC_ITEMS : public TServerObjectDYNAMIC_SERVER {
  public:
    // Resolves the kind and builds the article query.
    void Execute() override;

  protected:
    // BRANCH_UUID: the session company's branch (the object's company's for
    // a replay); PRICE_LIST_UUID: the request's USER_PRICE_LIST_UUID, else
    // the session user's default price list. Blank texts bind NULL.
    void BindParams(int i) override;
    // The session user's default price list ("" without a user).
    std::string UserPriceList() const;
    // Sets statement `i` to the article query narrowed by the request's
    // WHERE (guarded) and SQL_UUID, binds it and opens it.
    void FinishQuery(int i);
    // The article query for the one article `uuid`, opened on statement i.
    void OpenArticle(int i, const std::string& uuid);
    // The tables of the query by alias, for the WHERE guard.
    std::vector<server::core::TableAlias> QueryTables() const;

  private:
    std::vector<std::pair<std::string, std::string>> m_tables;  // alias, table
};

}  // namespace server::retail
