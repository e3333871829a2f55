/*
 * Maps command texts to configuration scopes, and scopes to root letters, and derives the computer
 * name that stands for a session. Commands are compared exactly, so "system" yields no scope.
 */
#include "server/core/system/config_scope.h"

#include "protocol/latin1.h"
#include "server/core/context/client.h"
#include "server/core/context/session_connection.h"

namespace server::core {

std::optional<ConfigScope> configScopeOf(std::string_view command) {
    if (command == "SYSTEM") return ConfigScope::System;
    if (command == "CURRENT_USER") return ConfigScope::CurrentUser;
    if (command == "CURRENT_COMPUTER") return ConfigScope::CurrentComputer;
    if (command == "USERS") return ConfigScope::Users;
    if (command == "COMPUTERS") return ConfigScope::Computers;
    return std::nullopt;
}

char configRootOf(ConfigScope scope) {
    switch (scope) {
        case ConfigScope::System:
            return 'S';
        case ConfigScope::CurrentUser:
        case ConfigScope::Users:
            return 'U';
        case ConfigScope::CurrentComputer:
        case ConfigScope::Computers:
            // Both computer scopes leave the switch for the final return, which gives the function
            // a value on every path.
            break;
    }
    return 'C';
}

std::string sessionComputerName(const TClient& session) {
    std::string name = session.ComputerName();
    if (name.empty()) name = session.Connection().peerAddress();
    // The cut comes last, so it bounds the fallback address as well as the recorded name: 25
    // characters keep their first 20.
    if (name.size() > kConfigOwnerLength) name.resize(kConfigOwnerLength);
    return name;
}

std::string unknownConfigScopeText(std::string_view command) {
    return protocol::utf8ToLatin1("Configuración desconocida: ") + std::string(command);
}

}  // namespace server::core
