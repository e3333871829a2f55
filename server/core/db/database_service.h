#pragma once
// Backup and restore through the Firebird services interface: the local
// service manager of this process's embedded engine for database files of
// this machine, or the service manager of the Firebird server that holds a
// database ("host:service_mgr", host as the company's INI names it:
// "host" or "host/port"). The engine runs its backup tool inside the
// service and reports one text line per step; the caller sees each line as
// it arrives (progress) and gets them all back.
//
// A server's backup comes back over the service connection itself
// (streamBackup): the server writes no file, so it needs no folder that
// this process can read, whichever OS account it runs under and whichever
// machine it runs on. Its tool reports no lines then: the engine refuses
// the report (isc_spb_verbose, isc_spb_verbint) on a backup it streams, and
// the report lines of a backup come only with a file written by the
// service (backupDatabase).
//
// Success is the service's own status: a run that ends without an error in
// its status has succeeded, whatever its last line says (the engine's line
// texts vary between versions). A failure answers ok false with the
// engine's text in error; nothing is thrown for a failed service run. Only
// misuse of the layer (no builder) throws DbError.
//
// Threads: any thread; one call uses its own service attachment.

#include <cstddef>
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

// Called with each piece of a streamed backup as it arrives (on the
// calling thread); answers false to stop the run (it then fails).
using ServiceDataSink = std::function<bool(const unsigned char* data, size_t size)>;

struct ServiceAccount {
    std::string userName = kDefaultDbUser;
    std::string password = kDefaultDbPassword;
    // The Firebird server whose service manager runs the tool ("host" or
    // "host/port"); empty: this process's embedded engine.
    std::string host;
};

struct BackupOptions {
    bool metadataOnly = false;  // structure without rows
};

// Backs the database file up into backupFile (overwritten), a path where
// the service's engine writes (on the server's machine for a host).
ServiceReport backupDatabase(const ServiceAccount& account, const std::string& database,
                             const std::string& backupFile, const BackupOptions& options = {},
                             const ServiceLineHandler& onLine = {});

// Backs the database (a path as its server sees it) up through the
// account's service manager and hands the backup's bytes to sink as they
// arrive. A run that delivered no byte has failed.
ServiceReport streamBackup(const ServiceAccount& account, const std::string& database,
                           const ServiceDataSink& sink, const BackupOptions& options = {});

// Restores backupFile into the database file, replacing it when it exists
// (both paths as the service's engine sees them).
ServiceReport restoreDatabase(const ServiceAccount& account, const std::string& backupFile,
                              const std::string& database, const ServiceLineHandler& onLine = {});

}  // namespace server::db
