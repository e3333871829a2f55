/*
 * Turns argv into a list of strings and searches it without changing it. Plain switches must match
 * a whole argument after its introducing character, while valued ones match by prefix and yield
 * the rest.
 */
#include "platform/command_line.h"

#include "protocol/ascii.h"

namespace platform {

using protocol::equalsIgnoreCaseAscii;

std::vector<std::string> commandLineArguments(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    return args;
}

bool HasCommandSwitch(const std::vector<std::string>& args, std::string_view name) {
    for (const std::string& arg : args) {
        if (arg.empty() || (arg[0] != '-' && arg[0] != '/' && arg[0] != '\\')) continue;
        // The whole remainder must match: "/install" is found, "--install" and "-installer" are
        // not.
        if (equalsIgnoreCaseAscii(std::string_view(arg).substr(1), name)) return true;
    }
    return false;
}

bool HasInstallSwitch(const std::vector<std::string>& args) {
    return HasCommandSwitch(args, kInstallSwitch) || HasCommandSwitch(args, kUninstallSwitch);
}

std::optional<std::string> switchValue(const std::vector<std::string>& args,
                                       std::string_view prefix) {
    std::optional<std::string> value;
    for (const std::string& arg : args) {
        if (arg.size() >= prefix.size() &&
            equalsIgnoreCaseAscii(std::string_view(arg).substr(0, prefix.size()), prefix))
            value = arg.substr(prefix.size());
    }
    return value;
}

std::string settingsInstanceName(const std::vector<std::string>& args) {
    auto value = switchValue(args, kInstanceSwitch);
    // The default stands in only for an absent switch; a bare "-REG=" gives an empty name.
    return value ? std::move(*value) : std::string("Server");
}

}  // namespace platform
