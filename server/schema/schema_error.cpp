/*
 * Builds the message of a failed schema step and keeps its parts for separate reading.
 */
#include "server/schema/schema_error.h"

#include <utility>

namespace server::schema {
namespace {

std::string describe(const std::string& where, const std::string& statement,
                     const std::string& engineText) {
    // An empty statement or engine text is left out together with its line.
    std::string text = "Schema upgrade failed at " + where;
    if (!statement.empty()) text += "\nStatement: " + statement;
    if (!engineText.empty()) text += "\n" + engineText;
    return text;
}

}  // namespace

// The base class is initialised first, so describe reads the strings before they are moved.
SchemaError::SchemaError(std::string where, std::string statement, std::string engineText)
    : std::runtime_error(describe(where, statement, engineText)),
      m_where(std::move(where)),
      m_statement(std::move(statement)),
      m_engineText(std::move(engineText)) {}

}  // namespace server::schema
