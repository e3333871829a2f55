#pragma once
// The staff subsystem's commands, as one unit of the program's list (see
// server_object_registry.h): one table drives their registration at
// start-up and their removal at shut-down.

#include "server/core/registry/server_object_registry.h"

namespace server::staff {

server::core::CommandUnit staffCommands();

}  // namespace server::staff
