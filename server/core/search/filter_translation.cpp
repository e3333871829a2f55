/*
 * Turns the rows of a client-built filter into SQL condition text and merges it into the request.
 * Each row is either a connector, which adds AND, OR or a bracket, or a comparison, which adds a
 * field, an operator and a decoded value. Rows are simply written one after another, so the
 * client's own connector rows must supply what joins them. Checked rows take a separate path into
 * SQL_UUID.
 */
#include "server/core/search/filter_translation.h"

#include <charconv>
#include <cmath>

#include "protocol/shared_routines.h"
#include "protocol/sql_literals.h"
#include "server/core/base/server_exception.h"

namespace server::core {
namespace {

constexpr int kFieldColumn = 0;
constexpr int kKindColumn = 1;
constexpr int kExpressionColumn = 2;
constexpr int kValueColumn = 3;
// Handled in FilterDatasetToSQL and not in operatorText, because it names the field twice.
constexpr int kAbsoluteAbove = 25;

// Reads a whole decimal integer or gives 0: "12" is 12, while "", "12a", "+5" and a number beyond
// 64 bits are all 0.
int64_t integerOf(std::string_view text) {
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return 0;
    return value;
}

// Gives the text that follows the field name. The value must already be SQL text; codes 1, 2, 20,
// 21 and 24 ignore it. A code without a case gives an empty string, which leaves the bare field
// name in the condition.
std::string operatorText(int code, const std::string& value) {
    switch (code) {
        case 1:
            return " IS NULL ";
        case 2:
            return " IS NOT NULL ";
        case 3:
            return " > " + value + " ";
        case 4:
            return " >= " + value + " ";
        case 5:
            return " < " + value + " ";
        case 6:
            return " <= " + value + " ";
        case 7:
            return " = " + value + " ";
        case 8:
            return " <> " + value + " ";
        case 12:
            return "=" + value + " ";
        case 19: {
            // The value is a count of days, cut to a whole number. With 7, the bound is today()
            // less 7 * kMsPerDay milliseconds.
            const auto days = static_cast<int64_t>(std::trunc(protocol::ParseAmount(value)));
            const protocol::DateTime from = protocol::DateTime::fromMilliseconds(
                protocol::DateTime::today().milliseconds() - days * protocol::DateTime::kMsPerDay);
            return " >= " + protocol::SqlDateTime(from) + " ";
        }
        case 20:
            return " = 'T' ";
        case 21:
            return " = 'F' ";
        case 23:
            return "<>" + value + " ";
        case 24:
            return " ";
        default:
            return {};
    }
}

// A code without a case, including the 0 that integerOf gives for unreadable text, adds nothing to
// the condition.
std::string connectorText(int code) {
    switch (code) {
        case 1:
            return " AND ";
        case 2:
            return " OR ";
        case 3:
            return " AND NOT ";
        case 4:
            return " OR NOT ";
        case 5:
            return " (";
        case 6:
            return ") ";
        default:
            return {};
    }
}

}  // namespace

std::string FilterValueToSQL(std::string_view value) {
    if (value.empty()) return "NULL";
    const std::string_view rest = value.substr(1);
    switch (value[0]) {
        case 'D': {
            protocol::DateTime date;
            if (!protocol::tryFilterCodeToDate(value, date))
                throw EServerProcessException(reply::kFailed,
                                              "Fecha invalida en el filtro: " + std::string(value));
            return protocol::SqlDateTime(date);
        }
        case 'I':
            return protocol::SqlFloat(static_cast<double>(integerOf(rest)));
        case 'S':
            return protocol::SqlStr(rest);
        default:
            return std::string(value);
    }
}

std::string FilterDatasetToSQL(protocol::TClientServerMessage& request) {
    if (request.GetAsBoolean("CheckFilter") && request.DatasetCount() > 1) {
        protocol::MemTable& checked = request.Dataset(1);
        const int uuid = checked.fieldIndex("uuid");
        std::string list;
        if (uuid >= 0) {
            for (checked.first(); !checked.eof(); checked.next()) {
                if (!list.empty()) list += ",";
                list += protocol::SqlStr(checked.asString(uuid));
            }
        }
        // SQL_UUID is set just when at least one uuid was collected, so an empty selection never
        // produces "IN ()".
        if (!list.empty()) request.SetAsString("SQL_UUID", "IN (" + list + ")");
    }
    if (request.DatasetCount() == 0) return {};
    protocol::MemTable& filter = request.Dataset(0);
    if (filter.fieldCount() <= kValueColumn) return {};
    std::string sql;
    for (; !filter.eof(); filter.next()) {
        const std::string rawValue = filter.asString(kValueColumn);
        if (filter.asInteger(kKindColumn) == 0) {
            // A connector row keeps its code in the value column: "1" adds " AND " and "5" opens a
            // bracket.
            sql += connectorText(static_cast<int>(integerOf(rawValue) % 128));
            continue;
        }
        const std::string field = filter.asString(kFieldColumn);
        const int64_t expression = filter.asInteger(kExpressionColumn);
        // Tested on the low byte, so 25 and 281 (256 + 25) both match. A raw value of "5" on field
        // F gives "((F>5) OR (F<-5)) ".
        if ((expression & 0xFF) == kAbsoluteAbove) {
            const std::string value = FilterValueToSQL(rawValue);
            const int64_t bound = integerOf(value);
            sql += "((" + field + ">" + value + ") OR (" + field + "<" + std::to_string(-bound) +
                   ")) ";
            continue;
        }
        const int code = static_cast<int>(expression % 128);
        // These codes need no value, so it isn't decoded, and a malformed date in such a row
        // raises no refusal. For the other codes 128 is dropped first: 132 acts as 4, ">=".
        const std::string value = code == 1 || code == 2 || code == 20 || code == 21 || code == 24
                                      ? std::string()
                                      : FilterValueToSQL(rawValue);
        if (code == 22) {
            sql += "extract(year from " + field + ")=" + value + " ";
            continue;
        }
        sql += field + operatorText(code, value);
    }
    return sql;
}

void mergeFilterIntoWhere(protocol::TClientServerMessage& request) {
    // This call can set SQL_UUID as a side effect, even when it returns an empty text and WHERE
    // stays as it was.
    const std::string filter = FilterDatasetToSQL(request);
    if (filter.empty()) return;
    const std::string where = request.GetAsString("WHERE");
    // Both in parentheses: an OR in either stays inside it.
    request.SetAsString(
        "WHERE", where.empty() ? "(" + filter + ")" : "(" + where + ") AND (" + filter + ")");
}

}  // namespace server::core
