#pragma once
// The scopes of the configuration store (table SYSCONFIG) that SYSCONFIG_LOAD
// and SYSCONFIG_POST name in their Command parameter, and the owners the
// session's own scopes use:
//   "SYSTEM"            ROOT 'S', OWNER 'SYSTEM'
//   "CURRENT_USER"      ROOT 'U', OWNER the session's user name
//   "CURRENT_COMPUTER"  ROOT 'C', OWNER the session's computer name
//   "USERS"/"COMPUTERS" ROOT 'U'/'C', every owner (the key part names it)
// The session's computer name is the name its LOGIN recorded, else the
// address of its peer: every computer keeps settings of its own, never an
// empty owner that the table refuses.
// Free functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace server::core {

class TClient;

enum class ConfigScope { System, CurrentUser, CurrentComputer, Users, Computers };

// None for any other command text.
std::optional<ConfigScope> configScopeOf(std::string_view command);

// 'S', 'U' or 'C'.
char configRootOf(ConfigScope scope);

// The OWNER column's width.
inline constexpr size_t kConfigOwnerLength = 20;

// The computer name of the session's scope, cut to kConfigOwnerLength.
std::string sessionComputerName(const TClient& session);

// "Configuración desconocida: " + command, as the wire carries it.
std::string unknownConfigScopeText(std::string_view command);

}  // namespace server::core
