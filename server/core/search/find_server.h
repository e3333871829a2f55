#pragma once
// TDbFindServer: the base of the search commands (TABLE_SEARCH). The
// subclass sets the base SQL (a select ending in a condition joiner such as
// "... WHERE (STATUS <> 'D') AND ") and up to three find columns, then runs
// the inherited Execute, which tries them in order: column 1 "contains" the
// upper-cased FIND_TEXT, column 2 "equals" it (as text, integer or float),
// column 3 "equals" it as text. The first try that finds rows answers code 1
// with FIND_UUID (the first row's UUID) and the rows as dataset 0; when none
// finds anything the request fails with "No se ha encontrado.".
// FIND_TEXT and FIND_BASEFILTER travel as bound parameters (:FIND_TEXT,
// :FIND_BASEFILTER); column names come from the program only.
// Read-only: the dispatcher rolls its transaction back. One object, one thread.

#include <string>
#include <string_view>

#include "server/core/objects/db_base_server.h"

namespace server::core {

class TDbFindServer : public TDbReadOnlyBaseServer {
  public:
    enum class ValueKind { Text = 0, Integer = 1, Float = 2 };

    void SetBaseSQL(std::string_view sql) { m_baseSql = sql; }
    void SetBaseFilterField(std::string_view column) { m_baseFilterField = column; }
    void SetFindField(std::string_view column) { m_findField = column; }
    void SetFindField2(std::string_view column) { m_findField2 = column; }
    void SetFindField2Kind(ValueKind kind) { m_findField2Kind = kind; }
    void SetFindField3(std::string_view column) { m_findField3 = column; }
    // The transaction the search runs in, as BindStatement takes it (empty:
    // the company's; kLogKey: the log database's, for a ReadsLog object).
    void SetStatementKey(std::string_view key) { m_statementKey = key; }

    // Runs the search with the fields set; subclasses call it from Execute.
    void Execute() override;

  protected:
    // Called after the SQL of each try is set and before it is opened; a
    // base SQL with named parameters of its own binds them on statement 0.
    virtual void BindSearchParams() {}

  private:
    bool TryCondition(const std::string& condition, int kind, const std::string& text);

    std::string m_baseSql;
    std::string m_baseFilterField;
    std::string m_findField;
    std::string m_findField2;
    ValueKind m_findField2Kind = ValueKind::Text;
    std::string m_findField3;
    std::string m_statementKey;
};

}  // namespace server::core
