#pragma once
// The commands of employees, their cards and employee groups, added to the
// staff unit's list (staff_commands.h).

#include <vector>

#include "server/core/registry/server_object_registry.h"

namespace server::staff {

void addEmployeeCommands(std::vector<server::core::CommandEntry>& commands);

}  // namespace server::staff
