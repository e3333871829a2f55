#pragma once
// The staff subsystem's commands: one call adds them all to the registry
// (start-up), one removes them (shut-down). Called from one thread while the
// server starts or stops.

namespace server::core {
class ServerObjectRegistry;
}

namespace server::staff {

void RegisterStaffCommands(server::core::ServerObjectRegistry& registry);
void UnregisterStaffCommands(server::core::ServerObjectRegistry& registry);

}  // namespace server::staff
