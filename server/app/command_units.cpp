/*
 * Assembles the command units of all subsystems into one vector, whose order is the registration
 * order. The login settings are copied first so that a missing throttle can be filled in without
 * touching the caller's.
 */
#include "server/app/command_units.h"

#include <memory>

#include "server/core/engine/core_commands.h"
#include "server/core/system/system_commands.h"
#include "server/retail/retail_commands.h"
#include "server/security/security_commands.h"
#include "server/sites/sites_commands.h"
#include "server/staff/gateway/gateway_commands.h"
#include "server/staff/staff_commands.h"
#include "server/terminals/terminal_commands.h"

namespace server::app {

std::vector<server::core::CommandUnit> serverCommandUnits(const CommandUnitSettings& settings) {
    // One throttle of failed logins for the whole server.
    server::accounts::LoginSettings login = settings.login;
    // A throttle supplied by the caller is kept. This must come before the list is built, because
    // the login and gateway units both receive this same object and so share its state.
    if (!login.throttle) login.throttle = std::make_shared<server::accounts::LoginThrottle>();
    return {server::core::coreCommands(),           server::core::systemCommands(),
            server::accounts::loginCommands(login), server::staff::staffCommands(),
            server::accounts::securityCommands(),   server::staff::gatewayCommands(login.throttle),
            server::retail::retailCommands(),       server::sites::sitesCommands(),
            server::terminals::terminalCommands()};
}

}  // namespace server::app
