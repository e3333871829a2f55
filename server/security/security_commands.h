#pragma once
// The commands of users, password change, user groups, security items and
// access values, as one unit of the program's list (see
// server_object_registry.h). Their rights are in the rights table
// (command_rights_table.cpp).

#include "server/core/registry/server_object_registry.h"
#include "server/security/login.h"

namespace server::accounts {

server::core::CommandUnit securityCommands();

// LOGIN, LOGOUT and LOGINSETCOMPRESSION: the sessions' own unit. `login`
// gives the built-in accounts' initial passwords (defaults: their user
// ids) and the throttle of failed logins; the LOGIN objects keep a copy.
server::core::CommandUnit loginCommands(const LoginSettings& login = {});

}  // namespace server::accounts
