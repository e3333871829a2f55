#include "server/app/command_units.h"

#include "server/core/engine/core_commands.h"
#include "server/core/system/system_commands.h"
#include "server/staff/staff_commands.h"

namespace server::app {

std::vector<server::core::CommandUnit> serverCommandUnits(const CommandUnitSettings& settings) {
    return {server::core::coreCommands(), server::core::systemCommands(),
            server::staff::staffCommands(settings.login)};
}

}  // namespace server::app
