#pragma once
// The terminal subsystem's command unit: the configuration commands of
// CLOCK_DEVICES, the commands on running terminals and the punch-file loaders.

#include "server/core/registry/server_object_registry.h"

namespace server::terminals {

server::core::CommandUnit terminalCommands();

}  // namespace server::terminals
