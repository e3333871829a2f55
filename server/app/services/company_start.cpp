// Company start: INI reading, databases, schema, caches, listed names, node.

#include "server/app/services/company_start.h"

#include <fstream>
#include <string>

#include "protocol/debug_log.h"
#include "server/app/services/friend_companies.h"
#include "server/core/context/company_events.h"
#include "server/core/context/company_security.h"
#include "server/core/db/attachment.h"
#include "server/core/db/call_bound.h"
#include "server/core/db/database_build.h"
#include "server/core/db/engine_thread.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/journal/journal_outbox.h"
#include "server/schema/database_template.h"
#include "server/schema/db_version_controller.h"
#include "server/schema/log_schema.h"

namespace server::app {

using server::core::TCompanyStructure;

namespace {

// How long a company's start waits for its listener to ask for the events.
constexpr std::chrono::milliseconds kEventsStartWait{5000};

std::string trim(std::string_view text) {
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(' ');
    return std::string(text.substr(begin, end - begin + 1));
}

// A key used as a folder name: letters, digits, '-' and '_' only.
std::string folderNameOf(std::string_view key) {
    std::string out;
    for (char c : key) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_';
        out.push_back(plain ? c : '_');
    }
    return out.empty() ? std::string("_") : out;
}

server::db::ConnectionParams paramsOf(const std::string& name,
                                      const CompanyStartSettings& settings) {
    server::db::ConnectionParams params;
    params.database = name;
    params.userName = settings.dbUser;
    params.password = settings.dbPassword;
    return params;
}

std::unique_ptr<TCompanyStructure::Pool> makePool(const std::string& name,
                                                  const CompanyStartSettings& settings) {
    server::db::ConnectionPoolSettings poolSettings;
    poolSettings.userName = settings.dbUser;
    poolSettings.password = settings.dbPassword;
    poolSettings.maxConnections = settings.poolConnections;
    poolSettings.statementCacheSize = settings.statementCacheSize;
    poolSettings.readTransactionLifetime = settings.readTransactionLifetime;
    auto pool = std::make_unique<TCompanyStructure::Pool>(poolSettings);
    pool->SetDatabaseName(name);
    return pool;
}

// The node of this server in the company's network, and its branch.
void determineNode(server::db::DbTransaction& transaction, const CompanyConfig& config,
                   const CompanyStartSettings& settings, TCompanyStructure& company) {
    server::core::CompanyIdentity identity;
    identity.NodeUUID = !config.NodeUUID.empty() ? config.NodeUUID : settings.settingsNodeUUID;
    server::db::TInterfaseDataset q(transaction);
    if (identity.NodeUUID.empty()) {
        q.SetSQL("SELECT FIRST 2 UUID FROM NODES WHERE STATUS <> 'D'");
        std::vector<std::string> rows;
        for (q.Open(); !q.Eof(); q.Next()) rows.push_back(trim(q.FieldAsString(0)));
        q.Close();
        if (rows.size() == 1) {
            identity.NodeUUID = rows[0];
        } else if (rows.size() > 1) {
            protocol::WriteDebugLog("Compania " + config.Key +
                                    ": varios nodos en NODES y ninguno configurado; sin nodo");
        }
    }
    if (!identity.NodeUUID.empty()) {
        q.SetSQL("SELECT BRANCH_UUID FROM NODES WHERE UUID = :UUID");
        q.SetParamByNameAsString("UUID", identity.NodeUUID);
        q.Open();
        if (!q.Eof()) identity.BranchUUID = trim(q.FieldAsString(0));
        q.Close();
    }
    company.SetNode(std::move(identity.NodeUUID), std::move(identity.BranchUUID));
}

}  // namespace

std::vector<CompanyConfig> readCompanyConfigs(const protocol::IniFile& ini) {
    std::vector<CompanyConfig> out;
    for (const protocol::IniEntry& line : ini.sectionEntries("Companies")) {
        CompanyConfig config;
        config.Key = line.value;
        config.Name = ini.readString(config.Key, "Name");
        config.Base = ini.readString(config.Key, "base");
        config.Ip = ini.readString(config.Key, "ip");
        config.Log = ini.readString(config.Key, "log");
        config.LogIp = ini.readString(config.Key, "logip");
        config.NodeUUID = ini.readString(config.Key, "NODE_UUID");
        config.Friends = ini.readString(config.Key, "FRIENDS");
        out.push_back(std::move(config));
    }
    if (out.empty()) {
        protocol::WriteDebugLog(std::string("1 - No hay companys en INI - Company:") +
                                std::string(kDefaultCompanyName));
        CompanyConfig config;
        config.Key = kDefaultCompanyKey;
        config.Name = kDefaultCompanyName;
        out.push_back(std::move(config));
    }
    return out;
}

bool writeDefaultIniWhenMissing(const std::filesystem::path& iniFile) {
    std::error_code error;
    protocol::IniFile ini;
    if (std::filesystem::exists(iniFile, error)) {
        ini.load(iniFile);
        if (ini.hasSection("Companies")) return false;
    } else {
        std::filesystem::create_directories(iniFile.parent_path(), error);
    }
    // The demo company keeps its journal: a new user sees the audit trail.
    // (the switch is read as a flat key; a file that sets it keeps its own)
    if (!ini.flatValue("ENALBE_LOG")) ini.setValue("", "ENALBE_LOG", "T");
    ini.setValue("Companies", "Company1", kDefaultCompanyKey);
    ini.setValue(kDefaultCompanyKey, "Name", kDefaultCompanyName);
    ini.saveAs(iniFile);
    return true;
}

std::string databaseName(const std::string& host, const std::string& path) {
    return host.empty() ? path : host + ":" + path;
}

std::unique_ptr<TCompanyStructure> makeCompany(const CompanyConfig& config,
                                               const CompanyStartSettings& settings,
                                               int defaultIndex) {
    server::core::CompanyIdentity identity;
    identity.Key = config.Key;
    identity.Name = config.Name;
    if (!config.Base.empty() || !config.Log.empty()) {
        identity.MainDatabase = config.Base;
        identity.MainHost = config.Ip;
        identity.LogDatabase = config.Log;
        identity.LogHost = config.LogIp;
    } else {
        std::filesystem::path folder = settings.dataFolder;
        if (defaultIndex > 0) folder /= folderNameOf(config.Key);
        std::filesystem::create_directories(folder);
        identity.MainDatabase = (folder / "BASE.fdb").string();
        identity.LogDatabase = (folder / "LOG_BASE.fdb").string();
    }
    const std::string mainName = databaseName(identity.MainHost, identity.MainDatabase);
    const std::string logName = databaseName(identity.LogHost, identity.LogDatabase);
    auto company = std::make_unique<TCompanyStructure>(
        std::move(identity), makePool(mainName, settings), makePool(logName, settings));
    for (auto& entry : ParseFriends(config.Friends)) company->AddFriend(std::move(entry));
    return company;
}

void finishCompanyStart(TCompanyStructure& company, const CompanyConfig& config,
                        const CompanyStartSettings& settings, const StartErrorHandler& onError) {
    const std::string mainName = databaseName(company.MainHost(), company.MainDatabase());
    const std::string logName = databaseName(company.LogHost(), company.LogDatabase());
    protocol::WriteDebugLog("Cargando " + config.Key + " (" + mainName + ")");
    TCompanyStructure::Pool& mainPool = company.MainPool();
    TCompanyStructure::Pool& logPool = company.LogPool();

    // Log database, beside the main one in a thread of its own (two files,
    // two attachments): a failure leaves the company without journal. Its
    // outcome is the failure's text, empty when the journal is ready.
    bool journal = !company.LogDatabase().empty();
    std::string logFailure;
    server::db::EngineThread logReady;
    // Waited for on every way out of here.
    struct JoinLog {
        server::db::EngineThread& thread;
        ~JoinLog() {
            if (thread.joinable()) thread.join();
        }
    } joinLog{logReady};
    if (journal) {
        logReady = server::db::EngineThread([&logName, &settings, &logPool, &logFailure] {
            // The schema's steps may take long on a big database: no bound
            // on their calls (the stop still gives them up, call_bound.h).
            server::db::CallBoundScope schemaSteps(std::chrono::milliseconds(0));
            try {
                server::db::buildDatabaseIfMissing(paramsOf(logName, settings), {},
                                                   server::schema::ensureLogDatabaseSchema);
                auto transaction = logPool.GetTransaction();
                server::schema::ensureLogDatabaseSchema(*transaction);
                if (transaction->isActive()) transaction->commit();
                logPool.ReleaseTransaction(std::move(transaction));
            } catch (const std::exception& e) {
                logFailure = e.what();
            }
        });
    }

    // Main database: a missing one is copied from the program's template or
    // built with its whole schema before it appears (database_template.h);
    // then the schema is brought up to date (a database just made has
    // nothing to do) and the node read. The schema's steps may take long
    // on a big database: no bound on their calls (the stop still gives
    // them up, call_bound.h).
    {
        server::db::CallBoundScope schemaSteps(std::chrono::milliseconds(0));
        server::schema::buildMainDatabaseIfMissing(paramsOf(mainName, settings),
                                                   settings.templateFolder);
    }
    {
        auto transaction = mainPool.GetTransaction();
        {
            server::db::CallBoundScope schemaSteps(std::chrono::milliseconds(0));
            server::schema::TDBVersionController controller(*transaction);
            controller.UpgradeDatabase();
        }
        if (transaction->isActive()) transaction->commit();
        determineNode(*transaction, config, settings, company);
        if (transaction->isActive()) transaction->rollback();
        mainPool.ReleaseTransaction(std::move(transaction));
    }

    if (journal) {
        logReady.join();
        const std::string failure = logFailure;
        if (!failure.empty()) {
            journal = false;
            onError("Compania " + config.Key + ": base de registro no disponible (" + logName +
                    "), sin registro de cambios: " + failure);
        }
    }
    // Journal rows of changes committed just before the last stop that had
    // not yet reached MESSAGE_LOG (journal_outbox.h), and the outbox copies
    // of those that had, which the next change would have removed. A
    // failure leaves them for the next start.
    if (journal) {
        try {
            auto mainTransaction = mainPool.GetTransaction();
            auto logTransaction = logPool.GetTransaction();
            const int moved =
                server::core::journal::moveJournalOutbox(*mainTransaction, *logTransaction);
            logPool.ReleaseTransaction(std::move(logTransaction));
            mainPool.ReleaseTransaction(std::move(mainTransaction));
            if (moved > 0) {
                protocol::WriteDebugLog("Compania " + config.Key + ": " + std::to_string(moved) +
                                        " registros pendientes pasados a MESSAGE_LOG");
            }
        } catch (const std::exception& e) {
            onError("Compania " + config.Key +
                    ": registros pendientes no pasados a MESSAGE_LOG: " + e.what());
        }
    }
    company.SetJournalAvailable(journal);

    auto transaction = mainPool.GetTransaction();
    company.Security().LoadFromDatabase(*transaction);
    company.LoadListedNames(*transaction);
    if (transaction->isActive()) transaction->commit();
    mainPool.ReleaseTransaction(std::move(transaction));

    // From here on the company hears every change of what it keeps, by
    // anyone (company_events.h); the first connect reloads it once more,
    // for whatever was committed since the loads above.
    if (!company.Events().Start(mainPool.Params(), kEventsStartWait)) {
        protocol::WriteDebugLog(
            "Compania " + config.Key + ": sin avisos de cambios de la base todavia (se reintenta)",
            true);
    }
}

std::unique_ptr<TCompanyStructure> startCompany(const CompanyConfig& config,
                                                const CompanyStartSettings& settings,
                                                int defaultIndex,
                                                const StartErrorHandler& onError) {
    auto company = makeCompany(config, settings, defaultIndex);
    finishCompanyStart(*company, config, settings, onError);
    return company;
}

namespace {

bool onDatabaseServer(const TCompanyStructure& company) {
    return server::db::isRemoteDatabase(databaseName(company.MainHost(), company.MainDatabase())) ||
           server::db::isRemoteDatabase(databaseName(company.LogHost(), company.LogDatabase()));
}

}  // namespace

int startCompanies(const std::vector<CompanyConfig>& configs, const CompanyStartSettings& settings,
                   server::core::TCompanyStructures& companies, const StartErrorHandler& onError,
                   std::vector<PendingCompany>* pending) {
    int started = 0;
    int defaults = 0;
    for (const CompanyConfig& config : configs) {
        bool usesDefaults = config.Base.empty() && config.Log.empty();
        std::unique_ptr<TCompanyStructure> company;
        try {
            company = makeCompany(config, settings, usesDefaults ? defaults : 0);
            if (pending && onDatabaseServer(*company)) {
                // Its start goes on beside the others: a server that is
                // slow or silent holds nothing of theirs.
                protocol::WriteDebugLog("Compania " + config.Key +
                                        ": bases en un servidor, se inicia aparte");
                company->MarkNotStarted();
                pending->push_back({&companies.Add(std::move(company)), config, false});
                if (usesDefaults) ++defaults;
                continue;
            }
            finishCompanyStart(*company, config, settings, onError);
            companies.Add(std::move(company));
            ++started;
        } catch (const std::exception& e) {
            if (pending && company) {
                onError("Compania " + config.Key + " (" + config.Name +
                        ") no iniciada todavia (se reintenta): " + e.what());
                company->MarkNotStarted();
                pending->push_back({&companies.Add(std::move(company)), config});
            } else {
                onError("Compania " + config.Key + " (" + config.Name +
                        ") no iniciada: " + e.what());
            }
        }
        if (usesDefaults) ++defaults;
    }
    ResolveFriends(companies);
    return started;
}

int startIniCompanies(const std::filesystem::path& iniFile, const CompanyStartSettings& settings,
                      server::core::TCompanyStructures& companies, const StartErrorHandler& onError,
                      std::vector<PendingCompany>* pending) {
    std::vector<CompanyConfig> configs;
    try {
        protocol::IniFile ini;
        if (!iniFile.empty() && std::filesystem::exists(iniFile)) {
            protocol::WriteDebugLog("Cargando INI");
            ini.load(iniFile);
        } else {
            protocol::WriteDebugLog("INI no encontrado... cargando valores por default...");
        }
        configs = readCompanyConfigs(ini);
    } catch (const std::exception& e) {
        onError(std::string("No se pudo leer el INI: ") + e.what());
        configs = readCompanyConfigs(protocol::IniFile());
    }
    return startCompanies(configs, settings, companies, onError, pending);
}

}  // namespace server::app
