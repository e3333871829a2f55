#pragma once
// SchemaError: a schema statement (or its commit, or a catalogue query) of
// the version controller failed. The upgrade stops there: the database keeps
// the last version whose step completed, and the company is not served
// until a later start succeeds. It carries where the failure happened (the
// base table or the step), the statement text and the engine's text, for
// the caller's log. Value type.

#include <stdexcept>
#include <string>

namespace server::schema {

class SchemaError : public std::runtime_error {
  public:
    SchemaError(std::string where, std::string statement, std::string engineText);

    // "base table USERS", "DBVERSION step 253", "version keys" ...
    const std::string& where() const { return m_where; }
    const std::string& statement() const { return m_statement; }
    const std::string& engineText() const { return m_engineText; }

  private:
    std::string m_where;
    std::string m_statement;
    std::string m_engineText;
};

}  // namespace server::schema
