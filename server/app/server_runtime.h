#pragma once
// ServerRuntime: the server's process-wide objects, made once, explicitly,
// in start-up order, and torn down in the reverse order:
//
//   1  the journal switch (ENALBE_LOG of the server's INI file), read once
//   2  the company list (filled afterwards by the company start)
//   3  the peer-node list
//   4  the command registry, with each command unit of the list in order,
//      and the rights table every client session's request is checked
//      against (command_rights.h)
//   5  the session list
//   6  the request engine (worker limit from Conn.INI), which needs all of
//      the above; its scheduler thread starts here
//
// Shutdown (the destructor does it too): the sessions are dropped from the
// list and their connections closed (the listener has logged them out and
// stopped before), the engine stops and waits for its running requests,
// the command units are removed in reverse order, so no class stays
// registered; the companies go last, with the runtime.
// Threads: construct and shut down on the start-up thread; the accessors
// may be used from any thread in between.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/core/context/company_structures.h"
#include "server/core/context/server_context.h"
#include "server/core/context/server_node.h"
#include "server/core/context/session_list.h"
#include "server/core/engine/process_manager.h"
#include "server/core/registry/server_object_registry.h"

namespace server::app {

using server::core::CommandUnit;
using server::core::EngineSettings;
using server::core::NodeList;
using server::core::ServerContext;
using server::core::ServerObjectRegistry;
using server::core::SessionList;
using server::core::TCompanyStructures;
using server::core::TProcessManager;

struct RuntimeSettings {
    // Conn.INI with MaxProcesess; empty: beside the executable.
    std::filesystem::path connIni;
    // Above 0: the worker limit, and Conn.INI is not read.
    int workerLimit = 0;
    // The journal switch; unset: read from the server's INI file.
    std::optional<bool> logDatabaseEnabled;
    // The server's INI file, which commands may read (see ServerContext).
    std::filesystem::path iniFile;
    // The folder server-side punch export files stay in (see ServerContext).
    std::filesystem::path exportFolder;
    // The keyed settings commands may write (see ServerContext); not owned.
    platform::SettingsStore* settings = nullptr;
    // The server's own files and the system objects' settings (see
    // ServerContext).
    std::filesystem::path systemFolder;
    server::core::SystemObjectSettings system;
    server::core::NamedTransactionLimits namedTransactions;
    std::chrono::seconds freeSqlDeadline = server::core::kDefaultFreeSqlDeadline;
    EngineSettings engine;
};

class ServerRuntime {
  public:
    explicit ServerRuntime(RuntimeSettings settings = {}, std::vector<CommandUnit> units = {});
    ~ServerRuntime();
    ServerRuntime(const ServerRuntime&) = delete;
    ServerRuntime& operator=(const ServerRuntime&) = delete;

    void shutdown();

    TCompanyStructures& companies() { return m_companies; }
    NodeList& nodes() { return m_nodes; }
    ServerObjectRegistry& registry() { return m_registry; }
    SessionList& sessions() { return m_sessions; }
    TProcessManager& engine() { return *m_engine; }
    ServerContext& context() { return m_context; }

  private:
    static bool readLogSwitch(const RuntimeSettings& settings);

    const bool m_logDatabaseEnabled;
    TCompanyStructures m_companies;
    NodeList m_nodes;
    ServerObjectRegistry m_registry;
    SessionList m_sessions;
    ServerContext m_context;
    std::vector<CommandUnit> m_units;
    std::unique_ptr<TProcessManager> m_engine;
    bool m_shutDown = false;
};

}  // namespace server::app
