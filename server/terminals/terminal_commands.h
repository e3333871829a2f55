#pragma once
// The terminal subsystem's command unit: the configuration commands of
// CLOCK_DEVICES and the commands on running terminals.

#include "server/core/registry/server_object_registry.h"

namespace server::terminals {

server::core::CommandUnit terminalCommands();

}  // namespace server::terminals
