/*
 * Creates a missing database, from nothing or from a template file, and runs the caller's step on
 * it in a transaction. Both entry points hand completeUnderTemporary a callback that makes the
 * file, runs the step and detaches; the shared code then sets forced writes, flushes and renames.
 * A server database skips that path and is built in place. Each attachment is detached before the
 * next stage touches the file.
 */
#include "server/core/db/database_build.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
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
    // Does nothing when the step already committed and left no transaction active. If the step
    // throws, this is skipped and the transaction's destructor rolls back.
    transaction.commit();
}

// Flushes what was written to the file (or the entries of the folder) to
// the disk.
void flushToDisk(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw DbError("Cannot open " + path.string() + ": " + std::strerror(errno));
    const int rc = ::fsync(fd);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (rc != 0) throw DbError("Cannot flush " + path.string() + ": " + std::strerror(error));
}

// Makes the embedded database under its temporary name (`fill` creates it
// there), switches forced writes on, flushes it and renames it to its name;
// a failure leaves nothing behind.
void completeUnderTemporary(const ConnectionParams& params,
                            const std::function<void(const ConnectionParams&)>& fill) {
    const std::filesystem::path target(params.database);
    std::filesystem::path temporary = target;
    // Appends to the file name, so /data/a.fdb becomes /data/a.fdb.new: the same folder, which
    // keeps the rename within one file system.
    temporary += ".new";
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);  // left by an interrupted build
    ConnectionParams building = params;
    building.database = temporary.string();
    try {
        fill(building);
        Attachment::openSettingForcedWrites(building, true).detach();
        flushToDisk(temporary);
        std::filesystem::rename(temporary, target);
        // The rename itself lasts through a power cut only once the folder's entries are flushed;
        // a bare name such as a.fdb has no parent path, hence ".".
        flushToDisk(target.has_parent_path() ? target.parent_path() : ".");
    } catch (...) {
        // The error_code overload keeps a failed removal from replacing the exception being
        // rethrown.
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

bool exists(const ConnectionParams& params) {
    std::error_code ignored;
    return std::filesystem::exists(params.database, ignored);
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
    if (exists(params)) return false;
    CreateDatabaseOptions fast = options;
    fast.forcedWrites = false;
    completeUnderTemporary(params, [&](const ConnectionParams& building) {
        Attachment attachment = Attachment::create(building, fast);
        runBuild(attachment, build);
        attachment.detach();
    });
    return true;
}

bool copyDatabaseIfMissing(const ConnectionParams& params, const std::filesystem::path& source,
                           const DatabaseBuildStep& adopt) {
    if (isRemoteDatabase(params.database) || exists(params)) return false;
    completeUnderTemporary(params, [&](const ConnectionParams& building) {
        // Without options copy_file fails on an existing destination, so it relies on the leftover
        // having been removed first.
        std::filesystem::copy_file(source, building.database);
        Attachment attachment = Attachment::open(building);
        runBuild(attachment, adopt);
        attachment.detach();
    });
    return true;
}

}  // namespace server::db
