#pragma once
// The server's list of command units, in registration order: the one place
// that says which subsystems' commands a running server answers.

#include <vector>

#include "server/core/registry/server_object_registry.h"
#include "server/security/login.h"

namespace server::app {

struct CommandUnitSettings {
    server::accounts::LoginSettings login;  // the built-in accounts' initial passwords
};

// The engine's own commands, the system objects, the staff commands, the
// users, groups and access values, and the outside tools' gateway.
std::vector<server::core::CommandUnit> serverCommandUnits(const CommandUnitSettings& settings = {});

}  // namespace server::app
