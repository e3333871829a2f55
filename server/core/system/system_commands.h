#pragma once
// The system objects' commands (SYSTEM_INFO, SERVER_TIMESTAMP), as one unit
// of the program's list (see server_object_registry.h).

#include "server/core/registry/server_object_registry.h"

namespace server::core {

CommandUnit systemCommands();

}  // namespace server::core
