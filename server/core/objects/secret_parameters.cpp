/*
 * Strips from a message the parameters that carry account passwords, together with those the
 * caller names for the request at hand. Both lists are matched by whole name without regard to
 * case, so "Password" is removed while "PASSWORD2" stays unless it is passed as an extra name.
 */
#include "server/core/objects/secret_parameters.h"

#include <array>

namespace server::core {

namespace {
// Only a to z are folded, by hand, so the result does not depend on the locale; bytes above 127
// must be equal as they stand.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

constexpr std::array<std::string_view, 4> kAccountPasswordNames = {"PASSWORD", "USERPASSWORD",
                                                                   "OLD_PASSWORD", "NEW_PASSWORD"};
}  // namespace

bool IsAccountPasswordParameter(std::string_view name) {
    for (std::string_view secret : kAccountPasswordNames) {
        if (sameIgnoringCase(name, secret)) return true;
    }
    return false;
}

void RemoveSecretParameters(protocol::TClientServerMessage& message,
                            const std::vector<std::string>& extraNames) {
    // The names are copied first and removed after the loop, so the message does not change while
    // its parameters are being walked.
    std::vector<std::string> doomed;
    for (const auto& [name, value] : message.Params()) {
        bool secret = IsAccountPasswordParameter(name);
        for (const std::string& extra : extraNames)
            secret = secret || sameIgnoringCase(name, extra);
        if (secret) doomed.push_back(name);
    }
    for (const std::string& name : doomed) message.RemoveParam(name);
}

}  // namespace server::core
