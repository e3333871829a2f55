#pragma once
// The punch side's commands, for the staff unit's table (staff_commands.h):
// the punch store, the punch masks with export and import, the one-day
// sheet and the observations report.

#include <vector>

#include "server/core/registry/server_object_registry.h"

namespace server::staff {

void addPunchCommands(std::vector<server::core::CommandEntry>& commands);

}  // namespace server::staff
