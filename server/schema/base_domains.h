#pragma once
// The type vocabulary of the main database: the 30 base domains, in the
// order the base schema creates them, and the three external functions it
// declares (module 'uuidlib'; declaring does not load the library, so the
// schema does not depend on it being installed).
//
// Firebird 3 reserves several of the names the schema uses (BOOLEAN, DATE,
// INTEGER, SMALLINT, TIME as domains; DEFAULT, KEY, POSITION, START, VALUE,
// PASSWORD as columns). Statements name them as quoted identifiers; in
// particular "BOOLEAN" must be created quoted, or the statement would make
// the engine's own boolean type instead of the one-character "T"/"F" domain.
// Static constants; thread-safe.

#include <string>
#include <string_view>
#include <vector>

#include "server/schema/schema_types.h"

namespace server::schema {

const std::vector<DomainDef>& baseDomains();
const std::vector<ExternalFunctionDef>& externalFunctions();

// True for the names the schema must quote (upper-case comparison).
bool isReservedName(std::string_view name);
// The name as an SQL identifier: quoted when reserved, as it is otherwise.
std::string sqlIdentifier(std::string_view name);

}  // namespace server::schema
