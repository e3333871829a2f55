#pragma once
// Backup and restore through the Firebird services interface of this
// machine (the local service manager: the embedded engine for a file path,
// with no server process). The engine runs its backup tool inside the
// service and reports one text line per step; the caller sees each line as
// it arrives (progress) and gets them all back.
//
// Success is the service's own status: a run that ends without an error in
// its status has succeeded, whatever its last line says (the engine's line
// texts vary between versions). A failure answers ok false with the
// engine's text in error; nothing is thrown for a failed service run. Only
// misuse of the layer (no builder) throws DbError.
//
// Threads: any thread; one call uses its own service attachment.

#include <functional>
#include <string>
#include <vector>

#include "server/core/db/db_settings.h"

namespace server::db {

// What one service run answers.
struct ServiceReport {
    bool ok = false;
    std::vector<std::string> lines;  // the tool's report lines, in order
    std::string error;               // the engine's text when !ok
};

// Called with every report line as it arrives (on the calling thread).
using ServiceLineHandler = std::function<void(const std::string& line)>;

struct ServiceAccount {
    std::string userName = kDefaultDbUser;
    std::string password = kDefaultDbPassword;
};

struct BackupOptions {
    bool metadataOnly = false;  // structure without rows
};

// Backs the database file up into backupFile (overwritten).
ServiceReport backupDatabase(const ServiceAccount& account, const std::string& database,
                             const std::string& backupFile, const BackupOptions& options = {},
                             const ServiceLineHandler& onLine = {});

// Restores backupFile into the database file, replacing it when it exists.
ServiceReport restoreDatabase(const ServiceAccount& account, const std::string& backupFile,
                              const std::string& database, const ServiceLineHandler& onLine = {});

}  // namespace server::db
