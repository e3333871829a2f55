#pragma once
// The commands of a table described as data: for one description, the five
// entries X_INFO, X_ADD, X_UPDATE, X_DELETE and X_SEARCH of a unit's table
// (see server_object_registry.h). The description must outlive the
// registry (descriptions are constants).

#include <vector>

#include "server/core/registry/server_object_registry.h"
#include "server/core/tables/table_server.h"

namespace server::core {

void addTableCommands(std::vector<CommandEntry>& commands, const TableDescription& table);

}  // namespace server::core
