#pragma once
// ProgramPaths: where the server finds its files. The data folder holds the
// INI named after the executable ("Server" -> "Server.INI"), `Conn.INI` and
// the settings file; the log folder holds the debug log's day files.
//
// Data folder, first found: the switch -DATA=<folder>, the environment
// variable QUILTERA_DATA, the executable's folder. Log folder: -LOG=<folder>,
// QUILTERA_LOG, "log" in the data folder. Relative folders are made
// absolute against the current directory when the paths are resolved. An
// empty switch or variable counts as not given.
//
// The INI files are found without regard to the case of their names when
// the exact name does not exist ("CONN.INI" copied from a Windows machine
// is found as `Conn.INI`); a file that does not exist is named as spelled.
// Value type; resolving reads the environment and the folder, so any
// thread may do it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/debug_log.h"

namespace platform {

inline constexpr std::string_view kDataEnvironment = "QUILTERA_DATA";
inline constexpr std::string_view kLogEnvironment = "QUILTERA_LOG";
inline constexpr std::string_view kConnIniName = "Conn.INI";
inline constexpr std::string_view kSettingsFileName = "Quiltera.settings";

struct ProgramPaths {
    std::filesystem::path executable;
    std::filesystem::path dataFolder;
    std::filesystem::path logFolder;

    // The data folder's "<executable name>.INI" (the extension of the
    // executable, if any, replaced).
    std::filesystem::path iniFile() const;
    std::filesystem::path connIniFile() const;
    std::filesystem::path settingsFile() const;
    // The debug log's configuration for these paths.
    protocol::DebugLogConfig debugLogConfig() const;
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;

// Resolves from the arguments after the program name, an environment lookup
// and the executable's path.
ProgramPaths resolveProgramPaths(const std::vector<std::string>& args,
                                 const EnvironmentLookup& environment,
                                 const std::filesystem::path& executable);
// The same with the process's environment and /proc/self/exe.
ProgramPaths ResolveProgramPaths(const std::vector<std::string>& args);

// The running executable (/proc/self/exe); "Server" in the current folder
// when it cannot be read.
std::filesystem::path executablePath();

// `folder`/`name` when that exists; else the one entry of the folder whose
// name equals `name` without regard to ASCII case (the first in name order
// when several do); else `folder`/`name`.
std::filesystem::path findFileIgnoringCase(const std::filesystem::path& folder,
                                           std::string_view name);

}  // namespace platform
