/*
 * Runs one search text through an ordered list of rules, each of which becomes its own query on
 * statement 0. A rule turns into a condition appended straight to the base SQL plus a value bound
 * as text, integer or float. The first query with a row fills the reply and ends the run; a rule
 * that can't apply is skipped without a query.
 */
#include "server/core/search/dynamic_search.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "protocol/latin1.h"
#include "protocol/shared_routines.h"
#include "server/core/db/load_dataset.h"

namespace server::core {

void TServerObjectDYNAMIC_SEARCH::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    BindStatement(1);
    const std::string text = protocol::upperLatin1(Request().GetAsString("FIND_TEXT"));
    // Two extra characters leave room for the wildcards: "ABC" gives VARCHAR(5), which just holds
    // "%ABC%". Numeric rules bind the parameter without this cast.
    const std::string cast = "CAST(:FIND_TEXT AS VARCHAR(" + std::to_string(text.size() + 2) + "))";
    for (const TfindItem& item : m_items) {
        if (item.Column.empty()) continue;
        std::string condition;
        enum { kText, kInteger, kFloat } bind = kText;
        std::string textValue = text;
        double number = 0;
        if (item.ValueKind == 0) {
            switch (item.MatchKind) {
                case 1:
                    condition = "UPPER(" + item.Column + ") = " + cast;
                    break;
                case 2:
                    textValue = "%" + text;
                    condition = "UPPER(" + item.Column + ") LIKE " + cast;
                    break;
                case 3:
                    textValue = text + "%";
                    condition = "UPPER(" + item.Column + ") LIKE " + cast;
                    break;
                case 4:
                    textValue = "%" + text + "%";
                    condition = "UPPER(" + item.Column + ") LIKE " + cast;
                    break;
                default:
                    continue;
            }
        } else if (item.ValueKind == 1) {
            number = std::trunc(protocol::ParseAmount(text));
            bind = kInteger;
            condition = item.Column + " = :FIND_TEXT";
        } else if (item.ValueKind == 2) {
            char* end = nullptr;
            number = std::strtod(text.c_str(), &end);
            // The whole text must read as a number, so "12A" skips the rule. Empty text needs its
            // own test, since strtod then stops at the start, which is also the end.
            if (text.empty() || end != text.c_str() + text.size()) continue;
            bind = kFloat;
            condition = item.Column + " = :FIND_TEXT";
        } else {
            continue;
        }
        SetSQL(0, m_baseSql + condition);
        server::db::TInterfaseDataset& q = Statement(0);
        if (bind == kText)
            q.SetParamByNameAsString("FIND_TEXT", textValue);
        else if (bind == kInteger)
            q.SetParamByNameAsInt64("FIND_TEXT", static_cast<int64_t>(number));
        else
            q.SetParamByNameAsDouble("FIND_TEXT", number);
        BindSearchParams();
        q.Open();
        if (!q.Eof()) {
            Reply().Code = reply::kSuccess;
            // FIND_UUID is read while the statement still stands on its first row, before the rows
            // are loaded into the reply.
            Reply().SetAsString("FIND_UUID", q.FieldByNameAsString("UUID"));
            server::db::LoadDatasetFromQuery(Reply(), 0, q);
            q.Close();
            return;
        }
        // A later rule that finds rows sets the code back to success, so this stays only if the
        // last query run was empty as well.
        Reply().Code = reply::kNothingFound;
        q.Close();
    }
    if (Reply().Code == reply::kNothingFound)
        Reply().SetAsString(field::kErrorMsg, "No se ha encontrado.");
}

}  // namespace server::core
