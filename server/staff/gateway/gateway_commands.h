#pragma once
// The commands of outside tools, as one unit of the program's list (see
// server_object_registry.h): the remote-database login and the SQL gateway,
// the server's file browser and free SQL.

#include <memory>

#include "server/core/registry/server_object_registry.h"
#include "server/security/login_throttle.h"

namespace server::staff {

// `loginThrottle`: the server's throttle of failed logins, which
// REMOTEDB_LOGIN shares with LOGIN; none: not throttled.
server::core::CommandUnit gatewayCommands(
    std::shared_ptr<server::accounts::LoginThrottle> loginThrottle = {});

}  // namespace server::staff
