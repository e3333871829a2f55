#pragma once
// The staff subsystem's commands: one call adds them all to the registry
// (start-up), one removes them (shut-down). Called from one thread while the
// server starts or stops.

namespace server::core {
class ServerObjectRegistry;
}

namespace server::staff {

struct LoginSettings;

// `login` gives the built-in accounts' initial passwords (defaults: their
// user ids); the LOGIN objects keep a copy.
void RegisterStaffCommands(server::core::ServerObjectRegistry& registry);
void RegisterStaffCommands(server::core::ServerObjectRegistry& registry,
                           const LoginSettings& login);
void UnregisterStaffCommands(server::core::ServerObjectRegistry& registry);

}  // namespace server::staff
