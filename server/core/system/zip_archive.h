#pragma once
// ZIP archives of the backups and node packages (libzip): files stored
// under the names given, deflated at the level given (1 fastest .. 9
// smallest; 0 the library's default). Throws std::runtime_error with the
// library's text when the archive cannot be written; a half-written archive
// is removed. Any thread; one call, one archive.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace server::core {

struct ZipEntry {
    std::string name;            // name inside the archive
    std::filesystem::path file;  // the file whose bytes it holds
};

inline constexpr int kZipBestCompression = 9;
inline constexpr int kZipNormalCompression = 6;

// Writes the archive (replacing a file of that name); answers its size.
uintmax_t writeZipArchive(const std::filesystem::path& archive,
                          const std::vector<ZipEntry>& entries, int level);

}  // namespace server::core
