/*
 * Tries up to three columns in turn for the text a client searches, stopping at the first that
 * yields a row. Execute decides which tries make sense for the text, and TryCondition builds,
 * binds and runs each one on statement 0. A hit fills the reply with the rows, and a request
 * without any hit ends in an error. The statement must be bound to its transaction before the
 * first try.
 */
#include "server/core/search/find_server.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "protocol/latin1.h"
#include "server/core/db/load_dataset.h"

namespace server::core {
namespace {

// True only if the entire text is an integer within 64 bits: "12" passes, while "12.5" and "12A"
// leave characters unread and fail.
bool readsAsInteger(const std::string& text, int64_t& out) {
    if (text.empty()) return false;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// Exponents count as numbers, so "1E3" reads as 1000. Without the empty test, strtod would stop at
// the start of an empty text, which is also its end, and report success.
bool readsAsFloat(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

// How a try binds :FIND_TEXT.
enum BindKind { kLike = 0, kText = 1, kInteger = 2, kFloat = 3 };

}  // namespace

// Appends the optional base filter and then the condition to the base SQL, and returns whether a
// row came back. For a hit it also sets the reply's code, FIND_UUID and dataset 0; a miss leaves
// the reply alone, so the next try starts clean.
bool TDbFindServer::TryCondition(const std::string& condition, int kind, const std::string& text) {
    // The search text is typed by a cast of its own length, so a text longer
    // than the column is compared, not refused as a truncation.
    const std::string cast = "CAST(:FIND_TEXT AS VARCHAR(" + std::to_string(text.size() + 2) + "))";
    std::string sql = m_baseSql;
    if (!m_baseFilterField.empty()) sql += "(" + m_baseFilterField + " = :FIND_BASEFILTER) AND ";
    std::string written = condition;
    const size_t at = written.find(":FIND_TEXT");
    // 10 is the length of ":FIND_TEXT". For text kinds the cast replaces it: "AB" gives
    // VARCHAR(4), enough for "%AB%". Numeric kinds keep the bare parameter.
    if (at != std::string::npos && (kind == kLike || kind == kText)) written.replace(at, 10, cast);
    sql += written + " ";
    SetSQL(0, sql);
    server::db::TInterfaseDataset& statement = Statement(0);
    if (!m_baseFilterField.empty())
        SetParamString(0, "FIND_BASEFILTER", false, Request().GetAsString("FIND_BASEFILTER"));
    switch (kind) {
        case kLike:
            statement.SetParamByNameAsString("FIND_TEXT", "%" + text + "%");
            break;
        case kText:
            statement.SetParamByNameAsString("FIND_TEXT", text);
            break;
        case kInteger: {
            int64_t value = 0;
            // The result can be ignored, since Execute makes a numeric try only after the same
            // check has passed.
            readsAsInteger(text, value);
            statement.SetParamByNameAsInt64("FIND_TEXT", value);
            break;
        }
        case kFloat: {
            double value = 0;
            readsAsFloat(text, value);
            statement.SetParamByNameAsDouble("FIND_TEXT", value);
            break;
        }
    }
    // An empty base filter is bound as NULL. In SQL a comparison "= NULL" is not true for any row,
    // so the try finds nothing.
    if (!m_baseFilterField.empty() && Request().GetAsString("FIND_BASEFILTER").empty())
        statement.SetParamByNameIsNull("FIND_BASEFILTER", true);
    BindSearchParams();
    statement.Open();
    const bool found = !statement.Eof();
    if (found) {
        Reply().Code = reply::kSuccess;
        Reply().SetAsString("FIND_UUID", statement.FieldByNameAsString("UUID"));
        server::db::LoadDatasetFromQuery(Reply(), 0, statement);
    }
    statement.Close();
    return found;
}

void TDbFindServer::Execute() {
    Request().SetDefaultDescription("Busqueda");
    // Set before any try; TryCondition changes it to success on a hit. The reply echoes the text
    // as typed, while the search uses its upper-cased form.
    Reply().Code = reply::kNothingFound;
    Reply().SetAsInteger("FindItemIndex", Request().GetAsInteger("FindItemIndex"));
    Reply().SetAsString("FIND_TEXT", Request().GetAsString("FIND_TEXT"));
    BindStatement(0, m_statementKey);
    const std::string text = protocol::upperLatin1(Request().GetAsString("FIND_TEXT"));

    bool found = false;
    if (!m_findField.empty())
        found = TryCondition("UPPER(" + m_findField + ") LIKE :FIND_TEXT", kLike, text);
    if (!found && !m_findField2.empty()) {
        int64_t integer = 0;
        double real = 0;
        switch (m_findField2Kind) {
            case ValueKind::Text:
                found = TryCondition("UPPER(" + m_findField2 + ") = :FIND_TEXT", kText, text);
                break;
            case ValueKind::Integer:
                // A text that isn't an integer skips this column without a query, and the search
                // goes on to column 3.
                if (readsAsInteger(text, integer))
                    found = TryCondition(m_findField2 + " = :FIND_TEXT", kInteger, text);
                break;
            case ValueKind::Float:
                if (readsAsFloat(text, real))
                    found = TryCondition(m_findField2 + " = :FIND_TEXT", kFloat, text);
                break;
        }
    }
    if (!found && !m_findField3.empty())
        found = TryCondition("UPPER(" + m_findField3 + ") = :FIND_TEXT", kText, text);
    if (!found) RaiseError(reply::kNothingFound, "No se ha encontrado.");
}

}  // namespace server::core
