/*
 * Shifts a folder's numbered archives up by one and gives the fresh file number 1, freeing each
 * name before a file moves onto it.
 */
#include "server/core/system/backup_rotation.h"

#include <cstdio>

namespace server::core {

std::string backupArchiveName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "backup%02d.vrk", number);
    return name;
}

void rotateBackupArchives(const std::filesystem::path& folder, const std::filesystem::path& fresh,
                          int kept) {
    if (kept < 1) kept = 1;
    if (kept > kMaxBackupArchives) kept = kMaxBackupArchives;
    // The oldest kept number and any beyond it (a set kept longer before).
    for (int number = kept; number <= kMaxBackupArchives; ++number)
        std::filesystem::remove(folder / backupArchiveName(number));
    // Counts down so that no archive overwrites another: with kept = 3, number 3 is already
    // removed, 2 becomes 3, then 1 becomes 2. Gaps are skipped.
    for (int number = kept - 1; number >= 1; --number) {
        const std::filesystem::path from = folder / backupArchiveName(number);
        if (std::filesystem::exists(from))
            std::filesystem::rename(from, folder / backupArchiveName(number + 1));
    }
    std::filesystem::rename(fresh, folder / backupArchiveName(1));
}

}  // namespace server::core
