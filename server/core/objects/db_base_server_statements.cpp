// TDbBaseServer: numbered statements, raw queries, parameter setters and the
// SQL-text helpers.
#include <stdexcept>

#include "protocol/debug_log.h"
#include "protocol/identifiers.h"
#include "protocol/sql_literals.h"
#include "server/core/objects/db_base_server.h"
#include "server/core/objects/statement_binding.h"

namespace server::core {

using server::db::TInterfaseDataset;

// Grows the list up to the asked number: on an empty list Statement(2) creates 0, 1 and 2, all on
// the company transaction. The list holds pointers, so references handed out earlier stay valid
// while it grows.
TInterfaseDataset& TDbBaseServer::Statement(int i) {
    if (i < 0) throw std::out_of_range("Statement number " + std::to_string(i));
    while (static_cast<int>(m_statements.size()) <= i) {
        m_statements.push_back(std::make_unique<TInterfaseDataset>(CompanyTransaction()));
    }
    auto& slot = m_statements[static_cast<size_t>(i)];
    // A freed slot inside the list is not filled again; using its number raises instead of
    // silently running on a blank statement.
    if (!slot) throw std::logic_error("Statement " + std::to_string(i) + " was freed");
    return *slot;
}

// The last statement is removed from the list, so its number can be created anew; one in the
// middle only empties its slot, because removing it would renumber those after it. With three
// statements, FreeStatement(2) leaves two and Statement(2) makes a fresh one, while
// FreeStatement(1) leaves three slots and Statement(1) raises. Numbers outside the list are
// ignored.
void TDbBaseServer::FreeStatement(int i) {
    if (i < 0 || i >= StatementCount()) return;
    if (i == StatementCount() - 1) {
        m_statements.pop_back();
    } else {
        m_statements[static_cast<size_t>(i)].reset();
    }
}

// The key is resolved first, so if that raises no statement has been created. A new statement
// starts on the company transaction and is moved here to the key's.
void TDbBaseServer::BindStatement(int i, std::string_view key) {
    server::db::DbTransaction& transaction = TransactionForKey(key);
    Statement(i).SetTransaction(transaction);
}

void TDbBaseServer::SetSQL(int i, std::string_view sql) {
    Statement(i).SetSQL(sql);
}

std::string TDbBaseServer::GetSQL(int i) {
    return Statement(i).SQL();
}

TInterfaseDataset& TDbBaseServer::PrepareStatement(int i) {
    return Statement(i);
}

TInterfaseDataset& TDbBaseServer::UnprepareStatement(int i) {
    return Statement(i);
}

int64_t TDbBaseServer::ExecStatement(int i) {
    return Statement(i).ExecSQL();
}

// Columns are positions in the select list counted from 0, so changing the order of the selected
// columns changes what the callers read.
int32_t TDbBaseServer::GetInteger(int i, int column) {
    return Statement(i).FieldAsInteger(column);
}

double TDbBaseServer::GetFloat(int i, int column) {
    return Statement(i).FieldAsFloat(column);
}

std::string TDbBaseServer::GetString(int i, int column) {
    return Statement(i).FieldAsString(column);
}

void TDbBaseServer::SetParamString(int i, std::string_view name, bool blankIsNull,
                                   std::string_view text) {
    bindString(Statement(i), name, blankIsNull, text);
}

void TDbBaseServer::SetParamInteger(int i, std::string_view name, int32_t value) {
    Statement(i).SetParamByNameAsInteger(name, value);
}

void TDbBaseServer::SetParamFloat(int i, std::string_view name, double value) {
    Statement(i).SetParamByNameAsDouble(name, value);
}

void TDbBaseServer::SetParamDateTimeOrNull(int i, std::string_view name, protocol::DateTime value) {
    bindDateTimeOrNull(Statement(i), name, value);
}

void TDbBaseServer::SetParamBoolean(int i, std::string_view name, bool value) {
    bindBoolean(Statement(i), name, value);
}

void TDbBaseServer::SetParamNull(int i, std::string_view name) {
    Statement(i).SetParamByNameIsNull(name, true);
}

void TDbBaseServer::SetParamStream(int i, std::string_view name,
                                   const protocol::ByteStream& stream) {
    Statement(i).SetParamByNameFromStream(name, stream);
}

// Goes by the parameter's position, not its name: reordering the placeholders in the SQL text
// changes which one gets the value.
void TDbBaseServer::SetParamByIndex(int i, int parameter, std::string_view text) {
    Statement(i).SetParamAsString(parameter, text);
}

void TDbBaseServer::SetParamDateOrNull(int i, int parameter, protocol::DateTime value) {
    bindDateOrNull(Statement(i), parameter, value);
}

// Raw queries have their own list, so RawQuery(0) and Statement(0) are different datasets.
// FreeStatement does not touch this list, which is why no slot is checked for null.
TInterfaseDataset& TDbBaseServer::RawQuery(int i) {
    if (i < 0) throw std::out_of_range("Query number " + std::to_string(i));
    while (static_cast<int>(m_rawQueries.size()) <= i) {
        m_rawQueries.push_back(std::make_unique<TInterfaseDataset>(CompanyTransaction()));
    }
    return *m_rawQueries[static_cast<size_t>(i)];
}

// Replaces whatever text query i had. The row count is kept before Close, which leaves the query
// ready for its next text.
int64_t TDbBaseServer::ExecSQL(int i, std::string_view sql) {
    TInterfaseDataset& query = RawQuery(i);
    query.SetSQL(sql);
    const int64_t rows = query.ExecSQL();
    query.Close();
    return rows;
}

// Answers -1 when the statement raised, so 0 still means that it ran and touched no row. A
// negative query number also ends here as -1. Nothing is rolled back: what the transaction did
// before stays for the caller to commit or undo.
int64_t TDbBaseServer::TryExecSQL(int i, std::string_view sql) {
    try {
        return ExecSQL(i, sql);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(std::string("Sentencia rechazada: ") + e.what());
        return -1;
    }
}

std::string TDbBaseServer::NewUUID() {
    return protocol::CreateUUID();
}

std::string TDbBaseServer::DateLiteral(protocol::DateTime value) {
    return protocol::SqlDateTime(value);
}

std::string TDbBaseServer::FloatLiteral(double value) {
    return protocol::SqlFloat(value);
}

std::string TDbBaseServer::QuoteOrNull(std::string_view text, int maxLength) {
    return protocol::SqlStr(text, maxLength);
}

// An empty value asks for NULL, since in SQL a comparison with NULL is never true: field CODE with
// an empty value and equal false gives "CODE IS NOT NULL". With a value, the "<>" form does not
// match rows whose field is NULL. The field name goes into the text unchanged.
std::string TDbBaseServer::EqualsCondition(std::string_view field, std::string_view value,
                                           bool equal) {
    std::string condition(field);
    if (value.empty()) return condition + (equal ? " IS NULL" : " IS NOT NULL");
    return condition + (equal ? " = " : " <> ") + QuoteOrNull(value);
}

}  // namespace server::core
