#pragma once
// The groups of numbered steps, each built in its own file and joined into
// the step tables by version_steps.cpp, and the pieces that several groups
// share. Internal to the schema folder.
//
// Static constants built on first use; thread-safe to read.

#include <string_view>
#include <vector>

#include "server/schema/schema_plan.h"
#include "server/schema/schema_types.h"

namespace server::schema {

class TDBVersionController;

// DBVERSION: steps 58 to 252 (older layouts up to the base schema's).
std::vector<SchemaStep> stepsUpTo252();
// DBVERSION 253: the second framework's domains and tables.
SchemaStep step253();
// DBVERSION 254: the session procedure and the access-control tables.
SchemaStep step254();
// DBVERSION 256 to 279.
std::vector<SchemaStep> steps256To279();

// The 25 DM_ domains of the second framework, in creation order.
const std::vector<DomainDef>& frameworkDomains();
void ensureFrameworkDomains(TDBVersionController& c);

// The before-insert-or-update trigger of a second-framework table: it stamps
// ULTIMO_CAMBIO_FECHA, ULTIMO_CAMBIO_SESION (the connection's USER_SESSION
// context) and ENVIADO "F" unless the statement sets ENVIADO itself.
std::string_view frameworkTrigger(std::string_view trigger, std::string_view table);

}  // namespace server::schema
