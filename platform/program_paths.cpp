/*
 * Works out the server's folders once and derives the names of its files from them.
 * resolveProgramPaths picks the data folder first, because the default log folder lies inside it;
 * the methods of ProgramPaths then build file names on the result. The two INI lookups search the
 * folder at each call, so their answer can change when files appear or vanish.
 */
#include "platform/program_paths.h"

#include <cstdlib>

#include "platform/command_line.h"
#include "protocol/ascii.h"
#include "protocol/program_path.h"

namespace platform {
namespace {

// Cleans "." and ".." by text alone, without following links: "data/../x" becomes "x" under the
// current folder. If the current folder cannot be determined, the path stays relative.
std::filesystem::path absoluteFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(folder, ec);
    return (ec ? folder : abs).lexically_normal();
}

std::optional<std::string> nonEmpty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace

std::filesystem::path ProgramPaths::iniFile() const {
    // Only the last extension is replaced: "Server.bin" and "Server" both give "Server.INI".
    std::filesystem::path name = executable.filename();
    name.replace_extension(".INI");
    return findFileIgnoringCase(dataFolder, name.string());
}

std::filesystem::path ProgramPaths::connIniFile() const {
    return findFileIgnoringCase(dataFolder, kConnIniName);
}

std::filesystem::path ProgramPaths::settingsFile() const {
    return dataFolder / kSettingsFileName;
}

protocol::DebugLogConfig ProgramPaths::debugLogConfig() const {
    protocol::DebugLogConfig config;
    config.iniPath = iniFile();
    config.programFileName = executable.filename().string();
    config.logFolder = logFolder;
    return config;
}

ProgramPaths resolveProgramPaths(const std::vector<std::string>& args,
                                 const EnvironmentLookup& environment,
                                 const std::filesystem::path& executable) {
    ProgramPaths paths;
    paths.executable = executable;
    auto data = nonEmpty(switchValue(args, kDataSwitch));
    // The lookup may be an empty std::function, and calling one would throw, so it is tested
    // first.
    if (!data && environment) data = nonEmpty(environment(kDataEnvironment));
    paths.dataFolder =
        absoluteFolder(data ? std::filesystem::path(*data) : executable.parent_path());
    auto log = nonEmpty(switchValue(args, kLogSwitch));
    if (!log && environment) log = nonEmpty(environment(kLogEnvironment));
    paths.logFolder = log ? absoluteFolder(*log) : paths.dataFolder / "log";
    return paths;
}

ProgramPaths ResolveProgramPaths(const std::vector<std::string>& args) {
    const EnvironmentLookup environment = [](std::string_view name) -> std::optional<std::string> {
        // A string_view need not end in a zero byte, which getenv requires, hence the copy.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
    return resolveProgramPaths(args, environment, executablePath());
}

std::filesystem::path executablePath() {
    const std::filesystem::path& exe = protocol::programPath();
    return exe.empty() ? absoluteFolder("Server") : exe;
}

std::filesystem::path findFileIgnoringCase(const std::filesystem::path& folder,
                                           std::string_view name) {
    const std::filesystem::path exact = folder / name;
    std::error_code ec;
    if (std::filesystem::exists(exact, ec)) return exact;
    std::optional<std::string> found;
    // A folder that cannot be read sets ec and ends the loop, so the exact path is returned.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        // Directory order is not fixed, so the smallest name in byte order wins: of "CONN.INI" and
        // "conn.ini" it is "CONN.INI", as capitals sort first.
        if (protocol::equalsIgnoreCaseAscii(entry, name) && (!found || entry < *found))
            found = entry;
    }
    return found ? folder / *found : exact;
}

}  // namespace platform
