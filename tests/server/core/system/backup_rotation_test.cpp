// The numbered backup archives: a new archive becomes backup01, the others
// move up one number and the set keeps the newest N.
#include "server/core/system/backup_rotation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/server/core/testing/core_test_support.h"

namespace server::core {
namespace {

// Fills a temporary folder with numbered archives, rotates a new one in and checks what each
// number holds afterwards. An old archive contains "old" and its former number, so its move can be
// followed by content. contentOf gives an empty text for a file that cannot be opened.
std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BackupRotation, TheNewArchiveIsFirstAndTheSetKeepsTheNewestN) {
    struct Case {
        // With 5 existing and 3 kept, numbers 1 to 3 end up as new, old1 and old2, and old3 to
        // old5 are gone. With 3 and 10, numbers 5 to 10 stay absent.
        int existing, kept;
    } cases[] = {{10, 10}, {0, 10}, {3, 10}, {5, 3}, {2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.existing) + " kept " + std::to_string(c.kept));
        testing::TempFolder folder;
        for (int n = 1; n <= c.existing; ++n)
            std::ofstream(folder.path() / backupArchiveName(n)) << "old" << n;
        std::ofstream(folder.path() / "backup01.zip") << "new";
        rotateBackupArchives(folder.path(), folder.path() / "backup01.zip", c.kept);
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "backup01.zip"));
        EXPECT_EQ(contentOf(folder.path() / "backup01.vrk"), "new");
        for (int n = 2; n <= c.kept; ++n) {
            const auto file = folder.path() / backupArchiveName(n);
            if (n - 1 <= c.existing)
                EXPECT_EQ(contentOf(file), "old" + std::to_string(n - 1)) << n;
            else
                EXPECT_FALSE(std::filesystem::exists(file)) << n;
        }
        // One past the old count is the highest number a shift can reach.
        for (int n = c.kept + 1; n <= c.existing + 1; ++n)
            EXPECT_FALSE(std::filesystem::exists(folder.path() / backupArchiveName(n))) << n;
    }
    EXPECT_EQ(backupArchiveName(7), "backup07.vrk");
}

}  // namespace
}  // namespace server::core
