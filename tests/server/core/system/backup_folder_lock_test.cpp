// The lock that keeps a company's backups apart: held by one run, another
// run of this process or of another process finds it busy at once, and
// the folder is free again when the first lets it go; other folders are
// never held by it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "server/core/system/system_backup.h"
#include "tests/server/core/testing/core_test_support.h"

namespace server::core {
namespace {

// In a child process (system calls only, as after a fork): 0 when the
// folder was locked by another there, 1 when the child could lock it, 2
// when it could not be opened, 3 when the child did not end in time.
int childFinds(const std::filesystem::path& folder) {
    const std::string path = folder.string();
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) ::_exit(2);
        ::_exit(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0);
    }
    if (child < 0) return 3;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return 3;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST(BackupFolderLock, OneRunOfACompanyAtATimeInThisProcessAndAnyOther) {
    testing::TempFolder folder;
    const std::filesystem::path first = std::filesystem::path("Backup") / "EMP1";
    const std::filesystem::path second = std::filesystem::path("Backup") / "EMP2";
    std::filesystem::create_directories(folder.path() / first);
    std::filesystem::create_directories(folder.path() / second);

    BackupFolderLock held(folder.path(), first);
    ASSERT_TRUE(held.held());
    {
        const BackupFolderLock again(folder.path(), first);
        EXPECT_FALSE(again.held());
        EXPECT_TRUE(again.busy());
        const BackupFolderLock other(folder.path(), second);
        EXPECT_TRUE(other.held());
    }
    EXPECT_EQ(childFinds(folder.path() / first), 0);
    EXPECT_EQ(childFinds(folder.path() / second), 1);

    held.release();
    EXPECT_EQ(childFinds(folder.path() / first), 1);
    const BackupFolderLock after(folder.path(), first);
    EXPECT_TRUE(after.held());

    // A run that waits gets the folder once its holder lets it go, and is
    // told it is busy when its bound passes first.
    {
        BackupFolderLock holder(folder.path(), second);
        ASSERT_TRUE(holder.held());
        const auto asked = std::chrono::steady_clock::now();
        const BackupFolderLock late(folder.path(), second, std::chrono::milliseconds(300));
        EXPECT_TRUE(late.busy());
        EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(300));
        std::thread letGo([&holder] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            holder.release();
        });
        const BackupFolderLock waiting(folder.path(), second, std::chrono::seconds(60));
        letGo.join();
        EXPECT_TRUE(waiting.held());
    }

    // A folder that is not there (or a link) is neither held nor busy.
    const BackupFolderLock missing(folder.path(), std::filesystem::path("Backup") / "EMP3");
    EXPECT_FALSE(missing.held());
    EXPECT_FALSE(missing.busy());
}

}  // namespace
}  // namespace server::core
