#include "server/core/db/database_build.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "server/core/db/attachment.h"
#include "server/core/db/db_error.h"
#include "server/core/db/db_transaction.h"

namespace server::db {
namespace {

void runBuild(const Attachment& attachment, const DatabaseBuildStep& build) {
    DbTransaction transaction(attachment);
    build(transaction);
    transaction.commit();
}

// Flushes what was written to the file (or the entries of the folder) to
// the disk.
void flushToDisk(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw DbError("Cannot open " + path.string() + ": " + std::strerror(errno));
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0) throw DbError("Cannot flush " + path.string() + ": " + std::strerror(error));
}

}  // namespace

bool buildDatabaseIfMissing(const ConnectionParams& params, const CreateDatabaseOptions& options,
                            const DatabaseBuildStep& build) {
    if (isRemoteDatabase(params.database)) {
        CreateDatabaseOptions durable = options;
        durable.forcedWrites = true;
        if (!createDatabaseIfMissing(params, durable)) return false;
        Attachment attachment = Attachment::open(params);
        runBuild(attachment, build);
        attachment.detach();
        return true;
    }

    const std::filesystem::path target(params.database);
    std::error_code ignored;
    if (std::filesystem::exists(target, ignored)) return false;
    std::filesystem::path temporary = target;
    temporary += ".new";
    std::filesystem::remove(temporary, ignored);  // left by an interrupted build
    ConnectionParams building = params;
    building.database = temporary.string();
    CreateDatabaseOptions fast = options;
    fast.forcedWrites = false;
    try {
        {
            Attachment attachment = Attachment::create(building, fast);
            runBuild(attachment, build);
            attachment.detach();
        }
        Attachment::openSettingForcedWrites(building, true).detach();
        flushToDisk(temporary);
        std::filesystem::rename(temporary, target);
        flushToDisk(target.has_parent_path() ? target.parent_path() : ".");
    } catch (...) {
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    return true;
}

}  // namespace server::db
