#pragma once
// WhereGuard: the one parser every list command runs a condition text from a
// request through (the WHERE of an _INFO, the condition the filter
// translation builds, a key list in SQL_UUID). The text keeps its wire form;
// what reaches the database is the same condition rebuilt from its parsed
// pieces, with every literal turned into a bound parameter.
//
// Accepted: columns of the command's query (bare or qualified by one of its
// table aliases, unquoted or in double quotes), string and number literals,
// NULL, the comparisons = <> != < > <= >=, [NOT] LIKE (with ESCAPE),
// [NOT] IN (list), IS [NOT] NULL, [NOT] BETWEEN .. AND .., AND, OR, NOT,
// parentheses, a leading minus on a number, and the functions UPPER, LOWER,
// TRIM, COALESCE and EXTRACT(part FROM x). Anything else (subqueries,
// unknown columns or functions, ';', comments, concatenation, arithmetic)
// is refused with EServerProcessException code 4 and nothing runs, and so
// is a condition of more than kMaxConditionTerms terms (each comparison,
// LIKE, IS [NOT] NULL, BETWEEN, each further value of an IN list and each
// further argument of COALESCE) or of more than kMaxConditionLength bytes:
// the database's time to prepare a condition grows faster than its terms,
// and a list of values inside a function is as costly as one in IN. A key
// list that joins the condition (SQL_UUID) counts against the same bound.
//
// Output: columns are written qualified and double-quoted as found in the
// query's column list; literals become CAST(:<prefix>N AS <type>) so every
// parameter has a type whatever its neighbour is. A statement whose text
// holds such a condition is kept prepared after its use only among the
// request-shaped statements of its attachment (bindGuarded), bounded by
// count and bytes: its shape is the client's, and a client must not fill the
// statement caches with large statements that never come again.
// Pure functions over the given column list; any thread.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace server::db {
class TInterfaseDataset;
}

namespace server::core {

inline constexpr int kMaxConditionTerms = 500;
// The longest condition text taken (500 terms of a column, an operator and
// a short value fit several times over).
inline constexpr size_t kMaxConditionLength = 32 * 1024;

// The columns a condition may name: per table alias of the query, the
// columns of its table. A bare column is accepted when any alias has it.
class QueryColumns {
  public:
    // alias may be empty (a query whose table has no alias); names are
    // compared upper-cased.
    void add(std::string_view alias, std::string_view column);
    bool hasAlias(std::string_view alias) const;
    bool contains(std::string_view alias, std::string_view column) const;
    bool containsBare(std::string_view column) const;
    bool empty() const { return m_qualified.empty(); }

  private:
    std::set<std::string> m_aliases;
    std::set<std::string> m_qualified;  // "ALIAS.COLUMN"
    std::set<std::string> m_bare;       // "COLUMN"
};

struct BoundValue {
    enum class Kind { Text, Integer, Float };
    std::string name;  // parameter name, without ':'
    Kind kind = Kind::Text;
    std::string text;
    int64_t integer = 0;
    double real = 0;
};

struct GuardedCondition {
    std::string sql;  // condition text with :names, no literal
    std::vector<BoundValue> params;
    // The statement's text holds a part shaped by the request (a condition,
    // a list of keys): kept prepared after its use only under the bounds of
    // such statements.
    bool shapedByRequest = false;
    // The terms counted against kMaxConditionTerms.
    int terms = 0;
    bool empty() const { return sql.empty(); }
};

// Parses `text` (blank: an empty condition). paramPrefix names the
// parameters (prefix + 1, 2, ...); it must not be the prefix of a name the
// caller's SQL uses. Refuses with EServerProcessException code 4.
GuardedCondition guardWhere(std::string_view text, const QueryColumns& columns,
                            std::string_view paramPrefix = "GW");

// Joins `condition` to a query's own: `joiner` (" WHERE " or " AND ") and the
// condition in parentheses, so a top-level OR in it stays inside and the
// query's own condition still holds for every row. Every place that adds a
// condition from a request to a query goes through here.
std::string joinedCondition(std::string_view joiner, std::string_view condition);

// Binds the condition's values on a statement whose SQL contains it (set
// before), and has a statement shaped by the request kept under the bounds
// of such statements.
void bindGuarded(server::db::TInterfaseDataset& statement, const GuardedCondition& condition);

}  // namespace server::core
