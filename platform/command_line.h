#pragma once
// The server's command-line switches, case-insensitive:
//   INSTALL, UNINSTALL, SILENT   introduced by '-', '/' or '\' (-install,
//                                /UNINSTALL, \install): write or remove the
//                                systemd unit, SILENT without the report;
//   -REG=<instance>              the settings instance (key
//                                "\Software\Varnolet\Quiltera\<instance>");
//                                default "Server";
//   -DATA=<folder>, -LOG=<folder> the data and log folders (ProgramPaths).
// For a switch with a value the last one given counts.
// Arguments are those after the program name. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::string_view kInstallSwitch = "INSTALL";
inline constexpr std::string_view kUninstallSwitch = "UNINSTALL";
inline constexpr std::string_view kSilentSwitch = "SILENT";
inline constexpr std::string_view kInstanceSwitch = "-REG=";
inline constexpr std::string_view kDataSwitch = "-DATA=";
inline constexpr std::string_view kLogSwitch = "-LOG=";

// The arguments after the program name.
std::vector<std::string> commandLineArguments(int argc, const char* const* argv);

// True when an argument is '-', '/' or '\' followed by `name`.
bool HasCommandSwitch(const std::vector<std::string>& args, std::string_view name);
// INSTALL or UNINSTALL is given.
bool HasInstallSwitch(const std::vector<std::string>& args);
// The rest of the last argument that starts with `prefix` (such as "-REG=").
std::optional<std::string> switchValue(const std::vector<std::string>& args,
                                       std::string_view prefix);
// The -REG= value, or "Server".
std::string settingsInstanceName(const std::vector<std::string>& args);

}  // namespace platform
