/*
 * Runs the schema upgrade into one template database in the temporary folder and gives callers
 * copies of it, so the upgrade need not be repeated for each copy. The template's name carries a
 * stamp of the running program, so later runs of the same build reuse the file and a rebuilt
 * program makes its own. A once flag orders the threads of one process, and a lock file beside the
 * template orders the processes.
 */
#include "upgraded_database.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "server/core/db/database_build.h"
#include "server/core/db/db_transaction.h"
#include "server/schema/db_version_controller.h"
#include "server/schema/schema_plan.h"

namespace test_support {
namespace {

// Identifies this build of this test program: its path, size and time.
std::string binaryStamp() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    struct stat st {};
    if (ec || ::stat(exe.c_str(), &st) != 0) return "unknown";
    const size_t h = std::hash<std::string>{}(exe.string() + ":" + std::to_string(st.st_size) +
                                              ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                                              std::to_string(st.st_mtim.tv_nsec));
    return std::to_string(h);
}

void build(const std::filesystem::path& target) {
    server::db::ConnectionParams params;
    params.database = target.string();
    server::db::buildDatabaseIfMissing(params, {}, [](server::db::DbTransaction& transaction) {
        server::schema::TDBVersionController controller(transaction);
        controller.UpgradeDatabase();
    });
}

}  // namespace

const std::filesystem::path& UpgradedDatabaseTemplate() {
    static std::once_flag once;
    static std::filesystem::path path;
    // An exception leaves the flag unset, so the next call tries again.
    std::call_once(once, [] {
        const auto folder = std::filesystem::temp_directory_path();
        path = folder / ("quiltera_upgraded_" + binaryStamp() + ".fdb");
        const std::string lockPath = path.string() + ".lock";
        const int fd = ::open(lockPath.c_str(), O_CREAT | O_RDWR, 0600);
        if (fd < 0) throw std::runtime_error("cannot open " + lockPath);
        ::flock(fd, LOCK_EX);
        try {
            // Tested under the lock: a process that waited here finds the file the first one built
            // and skips the build.
            if (!std::filesystem::exists(path)) build(path);
        } catch (...) {
            ::flock(fd, LOCK_UN);
            ::close(fd);
            throw;
        }
        ::flock(fd, LOCK_UN);
        ::close(fd);
    });
    return path;
}

// The first call in a process may build the template, and passes on what that throws. A file
// already at `target` is replaced.
void CopyUpgradedDatabase(const std::filesystem::path& target) {
    std::filesystem::copy_file(UpgradedDatabaseTemplate(), target,
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace test_support
