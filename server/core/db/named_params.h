#pragma once
// Named parameters: rewrites ":NAME" placeholders of an SQL text into the
// positional "?" that Firebird prepares, and records which name sits at each
// position. Quoted literals ('...' with '' inside), quoted identifiers
// ("...") and comments (-- to the end of the line, /* ... */) are copied
// untouched, so a ':' inside them is text. A name may occur several times;
// "?" placeholders may be mixed in and count as positions without a name.
// Names are compared without regard to case. Pure functions.

#include <string>
#include <string_view>
#include <vector>

namespace server::db {

struct ParsedSql {
    std::string sql;                      // the text with '?' placeholders
    std::vector<std::string> paramNames;  // per position: upper-cased name, "" for '?'
};

// A ':' starts a name when a letter or '_' follows it; the name runs over
// letters, digits, '_' and '$'.
ParsedSql rewriteNamedParams(std::string_view sql);

// True for texts whose ":name" are PSQL variables, not parameters: CREATE,
// ALTER, RECREATE or CREATE OR ALTER of a PROCEDURE, TRIGGER, FUNCTION or
// PACKAGE, and EXECUTE BLOCK. Such texts are prepared as they are.
bool isPsqlDefinition(std::string_view sql);

}  // namespace server::db
