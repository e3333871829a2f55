#pragma once
// The staff subsystem's commands, as one unit of the program's list (see
// server_object_registry.h): one table drives their registration at
// start-up and their removal at shut-down.

#include "server/core/registry/server_object_registry.h"
#include "server/staff/login.h"

namespace server::staff {

// `login` gives the built-in accounts' initial passwords (defaults: their
// user ids); the LOGIN objects keep a copy.
server::core::CommandUnit staffCommands(const LoginSettings& login = {});

}  // namespace server::staff
