#pragma once
// Company start: the companies of the server's INI file, each opened in
// isolation. For one company: both databases are created when missing
// (embedded files, or on the named host; a missing one is built with its
// schema before it appears, database_build.h), the main database's schema is
// brought up to date, the log database gets its journal tables, the
// journal rows a stop left in the outbox move to MESSAGE_LOG
// (journal_outbox.h), the node and branch are determined, then the
// security caches and the names SYSTEM_INFO lists are loaded (its
// terminals start later, after every company: company_terminals.h). One
// whose log database alone fails is served without a journal. A company
// whose main database fails is logged and, in the server's start (a list
// of pending companies given), listed all the same as not started
// (TCompanyStructure::Started): the server finishes its start in the
// background as soon as its database answers (deferred_company_start.h);
// without that list it is left out. Later companies start either way.
//
// INI: section Companies lists one line per company (any label = the name
// of the company's section); each company section holds Name, base, ip,
// log, logip, NODE_UUID and FRIENDS (keys without regard to case). No
// company: the default company "1" "Control de Quiltera".
//
// Database paths: base and log as given; a company that gives neither gets
// the data folder's BASE.fdb and LOG_BASE.fdb (the first such company) or
// those of a folder named after its key (every later one), so no two
// companies share a database. A company that gives base without log has
// no journal.
//
// Node: the INI's NODE_UUID, else the settings' NODE_UUID, else the only
// NODES row; with several rows none is taken (and a log line says so).
// Threads: the start-up thread, before any listener opens; a pending
// company's start on its own thread (deferred_company_start.h).

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/ini_file.h"
#include "server/core/context/company_structures.h"
#include "server/core/db/db_settings.h"

namespace server::app {

inline constexpr std::string_view kDefaultCompanyKey = "1";
inline constexpr std::string_view kDefaultCompanyName = "Control de Quiltera";

// One company section of the INI file.
struct CompanyConfig {
    std::string Key;
    std::string Name;
    std::string Base;
    std::string Ip;
    std::string Log;
    std::string LogIp;
    std::string NodeUUID;
    std::string Friends;
};

struct CompanyStartSettings {
    std::filesystem::path dataFolder;
    // Where a new embedded main database is copied from (database_template.h);
    // empty: every new database is built by the normal road.
    std::filesystem::path templateFolder;
    std::string dbUser = server::db::kDefaultDbUser;
    std::string dbPassword = server::db::kDefaultDbPassword;
    // Attachments per pool: at least the worker limit and a few more, since
    // every running request holds one transaction.
    size_t poolConnections = 24;
    // Prepared statements each attachment keeps, and the age after which
    // its shared read transaction starts again (db_settings.h).
    size_t statementCacheSize = server::db::ConnectionPoolSettings{}.statementCacheSize;
    std::chrono::seconds readTransactionLifetime =
        server::db::ConnectionPoolSettings{}.readTransactionLifetime;
    // NODE_UUID of the settings store (empty when none).
    std::string settingsNodeUUID;
};

// The companies of the INI file in order; the default company when the
// file has none.
std::vector<CompanyConfig> readCompanyConfigs(const protocol::IniFile& ini);
// Adds the default company to the INI file (made when missing) when it has
// no Companies section: the demo company of a fresh data folder. Answers
// whether it wrote the file.
bool writeDefaultIniWhenMissing(const std::filesystem::path& iniFile);

// Database name given to a pool: host + ":" + path, or the path.
std::string databaseName(const std::string& host, const std::string& path);

// Reports a failure of one company's start (logged and shown).
using StartErrorHandler = std::function<void(const std::string& text)>;

// The company of the section, its databases not touched yet: its paths,
// its two pools (which connect when first asked) and its friend entries.
// `defaultIndex` numbers the companies that use the default paths (0 for
// the first).
std::unique_ptr<server::core::TCompanyStructure> makeCompany(const CompanyConfig& config,
                                                             const CompanyStartSettings& settings,
                                                             int defaultIndex);
// The databases' part of the start (see above): databases made when
// missing, schema, journal, node and branch, security caches, listed
// names, the listener of the database's events. Throws when the main
// database cannot be used (it may run again: every step is guarded); a
// failing log database is reported through onError and leaves the company
// without journal.
void finishCompanyStart(server::core::TCompanyStructure& company, const CompanyConfig& config,
                        const CompanyStartSettings& settings, const StartErrorHandler& onError);
// Both at once: throws when the main database cannot be used.
std::unique_ptr<server::core::TCompanyStructure> startCompany(const CompanyConfig& config,
                                                              const CompanyStartSettings& settings,
                                                              int defaultIndex,
                                                              const StartErrorHandler& onError);

// A company listed whose start has to be finished later: one whose first
// try failed, or one whose databases are on a server (never tried on the
// start-up thread: its start runs beside the others' and the listeners').
struct PendingCompany {
    server::core::TCompanyStructure* company = nullptr;
    CompanyConfig config;
    bool tried = true;  // false: its first try comes at once
};

// Starts every company of the list into `companies`, each in isolation;
// then resolves the friend entries. A company whose main database fails is
// listed as not started and added to `pending` when given, else left out.
// With `pending` given, a company whose databases are on a server is listed
// as not started and added to it untried.
// Answers the number started.
int startCompanies(const std::vector<CompanyConfig>& configs, const CompanyStartSettings& settings,
                   server::core::TCompanyStructures& companies, const StartErrorHandler& onError,
                   std::vector<PendingCompany>* pending = nullptr);

// The companies of the server's INI file (see StartCompanies); a missing
// file gives the default company, and so does one that cannot be read
// (reported through onError). Answers the number started.
int startIniCompanies(const std::filesystem::path& iniFile, const CompanyStartSettings& settings,
                      server::core::TCompanyStructures& companies, const StartErrorHandler& onError,
                      std::vector<PendingCompany>* pending = nullptr);

}  // namespace server::app
