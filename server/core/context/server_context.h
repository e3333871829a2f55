#pragma once
// ServerContext: the process-wide collaborators a request reaches: the
// companies, the client sessions, the peer nodes, the command registry, the
// request engine, the journal switch and the rights table. Start-up creates
// each of them once (ServerRuntime) and hands this context to the engine
// and, through the dispatcher, to every server object; tests build their
// own. Nothing here is a global.
// Ownership: the context refers to objects it does not own; they outlive
// every request. Threads: the referred objects are thread-safe; the flag
// and the paths are fixed before the first request.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "server/core/context/named_transaction_limits.h"

namespace platform {
class SettingsStore;
}

namespace protocol {
class SharedMemoryBudget;
}

namespace server::core {

class TCompanyStructures;
class SessionList;
class NodeList;
class ServerObjectRegistry;
class TProcessManager;
class CommandRights;

// What the commands below the engine may ask of its scheduled tasks: a
// command that changed SYSTEM_CRON_TASKS has the engine read the table
// again (the engine implements it; any thread).
class CronTaskListener {
  public:
    virtual void RefreshCronTasks() = 0;

  protected:
    ~CronTaskListener() = default;
};

// The system objects' own settings: the account the database services run
// under (backups), and the support server that a backup is uploaded to when
// its request asks (FTP; a site may switch the upload off).
struct SystemObjectSettings {
    std::string serviceUser = "sysdba";
    std::string servicePassword = "plumbtown";
    bool supportUpload = true;
    std::string supportHost = "soporte.quiltera.com";
    std::string supportUser = "backups";
    std::string supportPassword = "BorKet5193";
    // Archives kept per company (backup01 newest .. backupNN oldest).
    int backupsKept = 10;
};

// How long one statement of free SQL (the gateway's SQL_OPEN and SQL_EXEC,
// QUERYS_SERVER) may run by default, the setting FreeSqlSeconds.
inline constexpr std::chrono::seconds kDefaultFreeSqlDeadline{120};

struct ServerContext {
    TCompanyStructures& companies;
    SessionList& sessions;
    NodeList& nodes;
    ServerObjectRegistry& registry;
    // The request engine; none when a test runs the dispatcher alone.
    TProcessManager* engine = nullptr;
    // ENALBE_LOG of the server's INI file: journal writes in the log databases.
    bool logDatabaseEnabled = false;
    // The rights table the dispatcher checks every client session's request
    // against (command_rights.h); none only where a test runs commands of
    // its own.
    const CommandRights* rights = nullptr;
    // The server's INI file, for the keys commands read from it on each
    // request (MODELO_REPORTE); empty when the server has none.
    std::filesystem::path iniFile = {};
    // The folder that server-side punch export files are written under
    // (export_file.h). Empty: none configured, no file is written.
    std::filesystem::path exportFolder = {};
    // The server's keyed settings (the product key's NODE_UUID, which
    // BRANCHES_SET_NODE writes); none where a test runs without them.
    platform::SettingsStore* settings = nullptr;
    // The folder of the server's own files: the companies' backups (one
    // folder each under "Backup"), the node package's work folder and the
    // client updates ("Actualizacion"). Empty: none configured, and the
    // commands that need it refuse.
    std::filesystem::path systemFolder = {};
    SystemObjectSettings system = {};
    // The bounds of the SQL gateway's named transactions.
    NamedTransactionLimits namedTransactions = {};
    // How long one statement of free SQL may run, preparing and fetching
    // included, before the engine is told to cancel it (0: no limit).
    std::chrono::seconds freeSqlDeadline = kDefaultFreeSqlDeadline;
    // The server's request memory, which the replies to client requests
    // count against while they are built (request_dispatcher.h), and how
    // long a worker waits for it; none: replies are not counted. Set by the
    // network side before the first request.
    std::shared_ptr<protocol::SharedMemoryBudget> requestMemory = {};
    std::chrono::milliseconds requestMemoryWait{5000};
    // The engine's scheduled tasks (set with engine); none: nobody to tell.
    CronTaskListener* cronTasks = nullptr;
};

}  // namespace server::core
