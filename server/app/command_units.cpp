#include "server/app/command_units.h"

#include "server/core/engine/core_commands.h"
#include "server/core/system/system_commands.h"
#include "server/staff/staff_commands.h"

namespace server::app {

std::vector<server::core::CommandUnit> ServerCommandUnits(const CommandUnitSettings& settings) {
    return {server::core::CoreCommands(), server::core::SystemCommands(),
            server::staff::StaffCommands(settings.login)};
}

}  // namespace server::app
