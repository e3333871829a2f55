#pragma once
// The commands of outside tools, as one unit of the program's list (see
// server_object_registry.h): the remote-database login and the SQL gateway,
// the server's file browser and free SQL.

#include "server/core/registry/server_object_registry.h"

namespace server::staff {

server::core::CommandUnit gatewayCommands();

}  // namespace server::staff
