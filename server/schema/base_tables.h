#pragma once
// The 49 base tables of the main database, grouped as they are documented:
// persons, addresses, catalogues and multi-site (20); employees and
// attendance (16); security, users, sessions and configuration (13).
//
// BaseTables() lists them in the order the base schema creates them: ASCII
// order of their names, except that SYSCONFIG comes last. SYSCONFIG carries
// the schema version keys, so its seed rows are the last commit of the base
// schema: a database whose SYSCONFIG is missing or empty has an unfinished
// base schema, which the next start completes.
//
// Static constants; thread-safe.

#include <string_view>
#include <vector>

#include "server/schema/schema_types.h"

namespace server::schema {

inline constexpr std::string_view kConfigTable = "SYSCONFIG";

const std::vector<TableDef>& personAndSiteTables();
const std::vector<TableDef>& staffTables();
const std::vector<TableDef>& securityAndConfigTables();

// All 49, in creation order (see above).
const std::vector<const TableDef*>& baseTables();
// The description of a base table, or nullptr.
const TableDef* findBaseTable(std::string_view name);

}  // namespace server::schema
