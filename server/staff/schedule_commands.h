#pragma once
// The commands of schedules, holidays, anomalies, furloughs and
// observations, appended to the staff unit's list (staff_commands.h):
// schedule kinds with their bands, holiday definitions, dated holidays and
// their generation, anomaly kinds, furloughs, observation kinds and
// observations.

#include <vector>

#include "server/core/registry/server_object_registry.h"

namespace server::staff {

void addScheduleCommands(std::vector<server::core::CommandEntry>& commands);

}  // namespace server::staff
