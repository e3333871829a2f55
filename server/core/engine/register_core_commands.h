#pragma once
// The commands of the server core's own folder, registered by the start-up
// (see ServerRuntime). Each subsystem folder has one such file.

namespace server::core {

class ServerObjectRegistry;

// SERVER_CANCEL_QUERY.
void RegisterCoreCommands(ServerObjectRegistry& registry);
void UnregisterCoreCommands(ServerObjectRegistry& registry);

}  // namespace server::core
