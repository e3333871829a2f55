/*
 * Decides, by comparing the whole text, whether a name or a data type may be placed in SQL. Names
 * go through one character check, which the base-table check narrows by length. Types are looked
 * up in two fixed lists and then matched against two sized patterns. Nothing is trimmed or
 * upper-cased here, so a caller passes the text in its final form.
 */
#include "server/retail/kind_identifiers.h"

#include <regex>
#include <string>

namespace server::retail {

namespace {

constexpr size_t kMaxIdentifier = 31;
// "PK_" + name + "_GRP" must fit the identifier limit.
constexpr size_t kMaxBaseTable = 24;

constexpr std::string_view kDomains[] = {
    "UUID",        "STATUS",      "DATETIME",  "DESCRIPTION",    "MONEY",
    "VARCHAR100",  "QUANTITY",    "SHORTDESC", "CODE",           "SHORTCODE",
    "PERCENT",     "MEMO",        "EMAIL",     "RECEIPT_NUMBER", "VARCHAR13",
    "VARCHAR20",   "VARCHAR40",   "VARCHAR50", "VARCHAR160",     "CHAR2",
    "\"BOOLEAN\"", "\"INTEGER\"", "\"DATE\"",  "\"SMALLINT\"",   "\"TIME\""};
constexpr std::string_view kPlainTypes[] = {
    "INTEGER",   "SMALLINT",         "BIGINT", "DATE",        "TIME",
    "TIMESTAMP", "DOUBLE PRECISION", "FLOAT",  "TIPO::TALLE", "TIPO::COLOR"};

}  // namespace

bool isPlainIdentifier(std::string_view name) {
    if (name.empty() || name.size() > kMaxIdentifier) return false;
    if (name[0] < 'A' || name[0] > 'Z') return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// A 24-character name with "PK_" (3) and "_GRP" (4) comes to exactly 31.
bool isBaseTableName(std::string_view name) {
    return name.size() <= kMaxBaseTable && isPlainIdentifier(name);
}

bool isKnownDataType(std::string_view type) {
    for (std::string_view known : kDomains)
        if (type == known) return true;
    for (std::string_view known : kPlainTypes)
        if (type == known) return true;
    // Compiled once, on the first type that misses both lists.
    static const std::regex kSized(R"((VARCHAR|CHAR)\(([0-9]{1,4})\))");
    static const std::regex kScaled(R"((NUMERIC|DECIMAL)\(([0-9]{1,2}),([0-9]{1,2})\))");
    const std::string text(type);
    std::smatch m;
    if (std::regex_match(text, m, kSized)) {
        const int n = std::stoi(m[2].str());
        return n >= 1 && n <= 1000;
    }
    // NUMERIC(10,2) passes with p 10 and s 2; NUMERIC(2,3) fails because s exceeds p.
    if (std::regex_match(text, m, kScaled)) {
        const int p = std::stoi(m[2].str());
        const int s = std::stoi(m[3].str());
        return p >= 1 && p <= 18 && s >= 0 && s <= p;
    }
    return false;
}

}  // namespace server::retail
