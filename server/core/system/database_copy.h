#pragma once
// Backup copies of a company's databases, made by the Firebird backup tool
// as files of this machine beneath a folder of the server's (the backup
// and node-package work files).
//
// A database that this process opens with its embedded engine (no host in
// the company's INI) is copied by the embedded engine's own service
// manager, under the service account of the settings (ServiceUser,
// ServicePassword). A database held by a Firebird server (the company's
// `ip` or `logip`) is copied by that server's service manager
// ("host/port:service_mgr"), under the account the company's pools connect
// with (DbUser, DbPassword: the database's owner or an administrator):
//  - a server named by a loopback address or "localhost" runs on this
//    machine: its service writes the file here itself and reports the
//    backup tool's lines, as the embedded engine does; when this process
//    cannot read the file it wrote (or the server could not write into the
//    folder: another OS account), the file goes, the cause is logged, and
//    the copy is made as for a remote server;
//  - otherwise the copy's bytes come back over the service connection into
//    the file here: the server writes nothing on its side, so it may run as
//    another OS user or on another machine. Its tool reports no lines then:
//    the engine refuses a report on a backup it streams.
//
// Restores of a copy (the test restore, the node package) are files of
// this machine too, made by the embedded engine (database_service.h with
// no host).
// Threads: any thread.

#include <filesystem>

#include "server/core/context/server_context.h"
#include "server/core/db/database_service.h"

namespace server::core {

class TCompanyStructure;

enum class CompanyDatabase { Main, Log };

// The account and host the copy of that database is made with.
server::db::ServiceAccount backupAccount(const TCompanyStructure& company, CompanyDatabase which,
                                         const SystemObjectSettings& settings);

// Backs the database up into folder/name (made afresh; a link in its place
// is not followed). A file that cannot be written fails the run.
server::db::ServiceReport backupCompanyDatabase(const TCompanyStructure& company,
                                                CompanyDatabase which,
                                                const SystemObjectSettings& settings,
                                                const std::filesystem::path& folder,
                                                const std::filesystem::path& name,
                                                const server::db::BackupOptions& options = {},
                                                const server::db::ServiceLineHandler& onLine = {});

}  // namespace server::core
