/*
 * Binds the command name a request carries to the class that serves it, in the caller's registry,
 * and unbinds it.
 */
#include "server/core/engine/register_core_commands.h"

#include "server/core/engine/server_cancel_query.h"
#include "server/core/registry/server_object_registry.h"

namespace server::core {

void RegisterCoreCommands(ServerObjectRegistry& registry) {
    registry.Add<TServerObjectSERVER_CANCEL_QUERY>("SERVER_CANCEL_QUERY");
}

void UnregisterCoreCommands(ServerObjectRegistry& registry) {
    // Same spelling as in Add.
    registry.Remove("SERVER_CANCEL_QUERY");
}

}  // namespace server::core
