/*
 * Checks how the data and log folders are resolved from switches, environment and executable path,
 * and how file names follow from the resulting ProgramPaths. resolveProgramPaths takes the
 * environment as a look-up function, so the cases feed it from a map and leave the process's own
 * environment alone. The searches for INI files run on the real file system, inside a temporary
 * folder.
 */
#include "platform/program_paths.h"

#include <gtest/gtest.h>

#include <map>

#include "temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The lambda holds its own copy of the map, so the look-up stays valid after this function
// returns. An absent name gives nullopt and a name set to "" gives an empty string, which keeps
// the two cases apart.
EnvironmentLookup environmentOf(std::map<std::string, std::string> values) {
    return [values](std::string_view name) -> std::optional<std::string> {
        const auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(ProgramPathsTest, DataFolderSwitchThenEnvironmentThenExecutableFolder) {
    const fs::path exe = "/opt/quiltera/bin/Server";
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        fs::path data;
        fs::path log;
    };
    // An empty setting counts as not given: "-DATA=" falls through to QUILTERA_DATA, and an empty
    // QUILTERA_DATA to the executable's folder. Of "-data=/a" and "-DATA=/b/" the second is taken.
    // The log folder is "log" below the data folder unless it has a setting of its own.
    const Case cases[] = {
        {{}, {}, "/opt/quiltera/bin", "/opt/quiltera/bin/log"},
        {{"-DATA=/srv/q"}, {{"QUILTERA_DATA", "/var/q"}}, "/srv/q", "/srv/q/log"},
        {{}, {{"QUILTERA_DATA", "/var/q"}}, "/var/q", "/var/q/log"},
        {{"-DATA="}, {{"QUILTERA_DATA", "/var/q"}}, "/var/q", "/var/q/log"},
        {{}, {{"QUILTERA_DATA", ""}}, "/opt/quiltera/bin", "/opt/quiltera/bin/log"},
        {{"-data=/a", "-DATA=/b/"}, {}, "/b/", "/b/log"},
        {{"-LOG=/logs"}, {{"QUILTERA_LOG", "/other"}}, "/opt/quiltera/bin", "/logs"},
        {{}, {{"QUILTERA_LOG", "/other"}}, "/opt/quiltera/bin", "/other"},
        {{"-DATA=/x/../y"}, {}, "/y", "/y/log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.string());
        const ProgramPaths p = resolveProgramPaths(c.args, environmentOf(c.env), exe);
        EXPECT_EQ(p.executable, exe);
        EXPECT_EQ(p.dataFolder, c.data);
        EXPECT_EQ(p.logFolder, c.log);
    }
}

TEST(ProgramPathsTest, RelativeFoldersBecomeAbsolute) {
    // Relative folders are resolved against the current directory, not against the executable's
    // folder /opt.
    const ProgramPaths p = resolveProgramPaths({"-DATA=var", "-LOG=logs"}, {}, "/opt/Server");
    EXPECT_EQ(p.dataFolder, (fs::current_path() / "var").lexically_normal());
    EXPECT_EQ(p.logFolder, (fs::current_path() / "logs").lexically_normal());
}

TEST(ProgramPathsTest, FilesOfTheDataFolder) {
    test::TempFolder dir("program_paths_test");
    ProgramPaths p = resolveProgramPaths({"-DATA=" + dir.path().string()}, {}, "/opt/bin/Server");
    EXPECT_EQ(p.iniFile(), dir / "Server.INI");
    EXPECT_EQ(p.connIniFile(), dir / "Conn.INI");
    EXPECT_EQ(p.settingsFile(), dir / "Quiltera.settings");
    // The INI name drops the executable's extension, so "Server" and "Server.exe" share
    // Server.INI, while the debug log keeps the full file name.
    p.executable = "/opt/bin/Server.exe";
    EXPECT_EQ(p.iniFile(), dir / "Server.INI");

    const auto log = p.debugLogConfig();
    EXPECT_EQ(log.iniPath, dir / "Server.INI");
    EXPECT_EQ(log.programFileName, "Server.exe");
    EXPECT_EQ(log.logFolder, dir / "log");
}

TEST(ProgramPathsTest, IniFilesCopiedFromWindowsAreFoundWhateverTheirCase) {
    test::TempFolder dir("program_paths_test");
    dir.write("CONN.INI", "[Connection]\n");
    dir.write("server.ini", "[Companies]\n");
    const ProgramPaths p = resolveProgramPaths({"-DATA=" + dir.path().string()}, {}, "/x/Server");
    EXPECT_EQ(p.connIniFile(), dir / "CONN.INI");
    EXPECT_EQ(p.iniFile(), dir / "server.ini");

    // Both spellings now exist side by side, which needs a case-sensitive file system. The paths
    // were resolved before this write, so connIniFile has to search the folder at each call.
    dir.write("Conn.INI", "");  // the exact name wins
    EXPECT_EQ(p.connIniFile(), dir / "Conn.INI");
    // With no match, or no folder to search, the requested path comes back unchanged instead of an
    // error.
    EXPECT_EQ(findFileIgnoringCase(dir.path(), "Missing.INI"), dir / "Missing.INI");
    EXPECT_EQ(findFileIgnoringCase(dir / "no-folder", "Conn.INI"), dir / "no-folder/Conn.INI");
}

TEST(ProgramPathsTest, ExecutableIsThisProgram) {
    // Tied to the name of the test binary: renaming that target breaks this check.
    EXPECT_EQ(executablePath().filename(), "platform_tests");
}

}  // namespace
}  // namespace platform
