#pragma once
// The commands of users, password change, user groups, security items and
// access values, as one unit of the program's list (see
// server_object_registry.h). Their rights are in the rights table
// (command_rights_table.cpp).

#include "server/core/registry/server_object_registry.h"

namespace server::accounts {

server::core::CommandUnit securityCommands();

}  // namespace server::accounts
