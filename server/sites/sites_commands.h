#pragma once
// The multi-site commands as one unit of the program's list (see
// server_object_registry.h): branches and branch groups, nodes and node
// links, branch messages and pending messages.

#include "server/core/registry/server_object_registry.h"

namespace server::sites {

server::core::CommandUnit sitesCommands();

}  // namespace server::sites
