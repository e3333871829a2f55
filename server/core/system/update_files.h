#pragma once
// The folder of the client updates and the names of its files: the server's
// system folder + "Actualizacion". A name from a request is accepted only as
// a plain file name (no folder part, no drive, not "." or "..", no control
// characters, at most kMaxUpdateFileName bytes), so it always resolves to a
// file directly inside the folder. Catalogue names compare without regard
// to case; on disk a name is looked up exactly first, then without regard
// to case. Symbolic links in the folder are never update files: the files
// are read and written beneath the folder with links refused
// (platform/beneath_file.h).
// Free functions; any thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace server::core {

struct ServerContext;

inline constexpr size_t kMaxUpdateFileName = 100;

bool isPlainFileName(std::string_view name);

// The update folder (the system folder's "Actualizacion"); raises EServerProcessException when the
// server has no system folder.
std::filesystem::path updateFolderOf(const ServerContext& context);

// The file of that (plain) name in the folder: the exact name when present,
// else the first whose name matches without regard to case; none when
// neither exists.
std::optional<std::filesystem::path> findUpdateFile(const std::filesystem::path& folder,
                                                    std::string_view name);

// What one update file may weigh: it travels whole in one reply.
inline constexpr size_t kMaxUpdateFileBytes = size_t{128} << 20;

// The folder, made beneath the system folder when missing (never through a
// link); raises EServerProcessException when it cannot be.
std::filesystem::path makeUpdateFolder(const ServerContext& context);

// "Nombre de archivo inválido: " + name, as the wire carries it.
std::string badUpdateFileNameText(std::string_view name);

}  // namespace server::core
