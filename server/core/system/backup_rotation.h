#pragma once
// The numbered backup archives of one company's folder: backup01.vrk
// (newest) .. backupNN.vrk (oldest). A new archive joins the set only once
// it exists whole: the oldest is rotated out, every other moves one number
// up, and the new file becomes backup01.vrk. A failed run therefore never
// costs an old archive. Free functions; callers serialise runs on a folder.

#include <filesystem>
#include <string>

namespace server::core {

inline constexpr int kMaxBackupArchives = 99;

// "backup" + two digits + ".vrk".
std::string backupArchiveName(int number);

// Moves the finished archive `fresh` into the set of `kept` archives (1 ..
// kMaxBackupArchives); numbers from `kept` on are removed first. Throws
// std::filesystem::filesystem_error when a rename fails.
void rotateBackupArchives(const std::filesystem::path& folder, const std::filesystem::path& fresh,
                          int kept);

}  // namespace server::core
