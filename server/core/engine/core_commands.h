#pragma once
// The commands of the engine's own folder (SERVER_CANCEL_QUERY), as one
// unit of the program's list (see server_object_registry.h).

#include "server/core/registry/server_object_registry.h"

namespace server::core {

CommandUnit coreCommands();

}  // namespace server::core
