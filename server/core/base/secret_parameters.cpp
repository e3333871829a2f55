/*
 * Decides which column and parameter names count as secret, and strips the secret parameters from
 * a message in place. Names are compared whole.
 */
#include "server/core/base/secret_parameters.h"

#include <array>

#include "protocol/ascii.h"

namespace server::core {

namespace {
constexpr std::array<std::string_view, 4> kAccountPasswordNames = {"PASSWORD", "USERPASSWORD",
                                                                   "OLD_PASSWORD", "NEW_PASSWORD"};
}  // namespace

bool isAccountPasswordParameter(std::string_view name) {
    for (std::string_view secret : kAccountPasswordNames) {
        if (protocol::equalsIgnoreCaseAscii(name, secret)) return true;
    }
    return false;
}

// This list is separate from the parameter names: PASSWORD_HASH is secret as a column, yet
// removeSecretParameters leaves a parameter of that name unless extraNames holds it.
bool isSecretColumn(std::string_view name) {
    return protocol::equalsIgnoreCaseAscii(name, "USERPASSWORD") ||
           protocol::equalsIgnoreCaseAscii(name, "PASSWORD_HASH") ||
           protocol::equalsIgnoreCaseAscii(name, "FTP_PASSWORD") ||
           protocol::equalsIgnoreCaseAscii(name, "CONNECTION_PASSWORD");
}

void removeSecretParameters(protocol::TClientServerMessage& message,
                            const std::vector<std::string>& extraNames) {
    // Names are collected first and removed after the loop, so the parameters do not change while
    // they are walked.
    std::vector<std::string> doomed;
    for (const auto& [name, value] : message.Params()) {
        bool secret = isAccountPasswordParameter(name);
        for (const std::string& extra : extraNames)
            secret = secret || protocol::equalsIgnoreCaseAscii(name, extra);
        if (secret) doomed.push_back(name);
    }
    for (const std::string& name : doomed) message.RemoveParam(name);
}

}  // namespace server::core
