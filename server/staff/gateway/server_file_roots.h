#pragma once
// Where the server's file browser and free SQL may act: their switches and
// the folders that stand for drive letters, read from the section
// [FileBrowser] of the server's INI file on every request, so a change
// needs no restart:
//
//   [FileBrowser]
//   Enabled=T        the file commands (GET_DRIVES ... DEL_DIR); off by default
//   FreeSQL=T        QUERYS_SERVER; off by default
//   C=/srv/quiltera  drive C: is this folder; any letter C..Z
//
// A request path "X:\a\b" (or with '/') is the folder of letter X joined
// with "a/b"; it never leaves that folder: ".." that climbs above it, a path
// without a configured letter, and a symbolic link that points outside are
// refused. The files themselves are opened beneath their drive's folder
// with links refused (platform/beneath_file.h), so a link planted there
// (even a dangling one) leads nowhere. Pure functions; any thread.

#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

namespace server::staff {

struct ServerFileSettings {
    bool filesEnabled = false;
    bool freeSqlEnabled = false;
    std::map<char, std::filesystem::path> roots;  // upper-case letter -> folder
};

// The settings of the INI file; all off when the file is missing or empty.
ServerFileSettings readServerFileSettings(const std::filesystem::path& iniFile);

// The local path of a request path, inside its drive's folder (symbolic
// links resolved for the part that exists); none when it is refused.
std::optional<std::filesystem::path> resolveServerPath(const ServerFileSettings& settings,
                                                       std::string_view requestPath);

// A request path as its drive's folder (canonical) and the path below it
// (normalised, never climbing out); none when it is refused. The file is
// then opened beneath `folder`, links refused.
struct ServerPath {
    std::filesystem::path folder;
    std::filesystem::path relative;
    std::filesystem::path local() const { return relative.empty() ? folder : folder / relative; }
};
std::optional<ServerPath> locateServerPath(const ServerFileSettings& settings,
                                           std::string_view requestPath);

}  // namespace server::staff
