#pragma once
// buildDatabaseIfMissing: creates a missing database and fills it (its
// schema, its seed rows) before anyone can use it.
//
// A new embedded database is built under a temporary name (the path +
// ".new") with forced writes off, so that the many commits of a schema cost
// no synchronous disk write each (with forced writes every changed page is
// written through to the disk at every commit). When `build` has finished,
// forced writes are switched on for good, the file is flushed to the disk
// and only then renamed to its name, so the database appears under its name
// complete, durable and with forced writes on, or not at all: a build that
// throws, or a process or machine that stops during it, leaves no database
// (a temporary file left behind is removed by the next attempt).
//
// A server database (host:path) cannot be renamed: it is created and built
// in place with forced writes on, as before. A new embedded database may
// also start as a copy of a template file (copyDatabaseIfMissing), on the
// same road.
// Threads: the caller's; nobody else may use the database meanwhile.

#include <filesystem>
#include <functional>

#include "server/core/db/db_settings.h"

namespace server::db {

class DbTransaction;

// Runs on a transaction of the new database; commits what it does (what it
// leaves active is committed after it returns).
using DatabaseBuildStep = std::function<void(DbTransaction& transaction)>;

// Answers false (and does nothing) when the database exists; true when it
// built it. Throws DbError, std::filesystem::filesystem_error (renaming),
// or what `build` throws.
bool buildDatabaseIfMissing(const ConnectionParams& params, const CreateDatabaseOptions& options,
                            const DatabaseBuildStep& build);

// The same road for an embedded database made from a copy of `source` (a
// database file, normally kept without forced writes): `adopt` gives the
// copy what is its own before it appears under its name. Answers false
// (and does nothing) for a server database or one that exists. Throws as
// buildDatabaseIfMissing does, or what copying the file or `adopt` throws.
bool copyDatabaseIfMissing(const ConnectionParams& params, const std::filesystem::path& source,
                           const DatabaseBuildStep& adopt);

}  // namespace server::db
