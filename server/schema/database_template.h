#pragma once
// A new company's main database made from a template: a database built once
// by the normal road (created, then upgraded by TDBVersionController to the
// plan's last steps) and kept in a folder of the program's own, named after
// the versions it holds. Building a main database takes about a second of
// schema statements; copying the template takes a few milliseconds.
//
// A database made from the template is a file copy of it, checked and then
// given what the normal road works out when it runs (RefreshSeedValues: the
// saved filters' dates, fresh salted password hashes). Like the normal road
// (database_build.h), the copy is made under the path + ".new" and appears
// under its name complete, flushed and with forced writes on, or not at all
// (the template itself is kept without forced writes, so that the copy's
// own values are not written through to the disk page by page).
// A missing, unreadable or damaged template, or one whose stored versions
// are not the plan's, is passed over: the database is then built by the
// normal road.
// Threads: the caller's; nobody else may use the target meanwhile. Several
// processes may read one template at once (nobody attaches to it: it is
// only copied).

#include <filesystem>
#include <string>

#include "server/core/db/db_settings.h"
#include "server/schema/schema_plan.h"
#include "server/schema/schema_settings.h"

namespace server::schema {

// The template's file name for the plan: "BASE-" and the last step of each
// version key, joined by '-', then ".fdb" ("BASE-279-25-9.fdb").
std::string databaseTemplateName(const SchemaPlan& plan = defaultSchemaPlan());

// The program's own template folder: share/quiltera/templates beside the
// folder of the running program (build/bin/Server finds
// build/share/quiltera/templates, /usr/local/bin/Server finds
// /usr/local/share/quiltera/templates).
std::filesystem::path programTemplateFolder();

// Builds the template of the default plan in `folder` (made when missing)
// by the normal road, under a temporary name renamed when complete, and
// removes the templates of other versions there. Answers its path. Throws
// what the build throws.
std::filesystem::path buildDatabaseTemplate(const std::filesystem::path& folder);

enum class MainDatabaseOrigin {
    Existed,       // nothing done
    FromTemplate,  // copied from the template
    Built,         // built by the normal road
};

// Makes the company's main database when it is missing: from the template
// in `templateFolder` when the database is embedded and that template is
// usable, otherwise by the normal road. Throws what the normal road throws
// (a failure of the template road only sends it to the normal road).
MainDatabaseOrigin buildMainDatabaseIfMissing(const server::db::ConnectionParams& params,
                                              const std::filesystem::path& templateFolder,
                                              const SchemaSettings& settings = {});

}  // namespace server::schema
