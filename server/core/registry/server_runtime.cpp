/*
 * Builds the server's shared state and its command engine, and takes them down again. The
 * constructor settles the log switch, fills one command registry from the core commands and then
 * the units, chooses a worker limit and finally starts an engine over the shared context. Shutdown
 * undoes this in the opposite direction.
 */
#include "server/core/registry/server_runtime.h"

#include <utility>

#include "protocol/debug_log.h"
#include "server/core/db/log_switch.h"
#include "server/core/engine/register_core_commands.h"

namespace server::core {

bool ServerRuntime::readLogSwitch(const RuntimeSettings& settings) {
    if (settings.logDatabaseEnabled) return *settings.logDatabaseEnabled;
    try {
        return server::db::IsLogDatabaseEnabled();
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(std::string("ENALBE_LOG no leido: ") + e.what());
        return false;
    }
}

ServerRuntime::ServerRuntime(RuntimeSettings settings, std::vector<CommandUnit> units)
    : m_logDatabaseEnabled(readLogSwitch(settings)),
      m_context{m_companies, m_sessions, m_nodes, m_registry, nullptr, m_logDatabaseEnabled},
      m_units(std::move(units)) {
    RegisterCoreCommands(m_registry);
    for (const CommandUnit& unit : m_units) {
        if (unit.registerCommands) unit.registerCommands(m_registry);
    }
    // This moves out just the engine part, so workerLimit and connIni can still be read from
    // settings below. A positive settings.workerLimit wins; zero or less falls back to the ini
    // file.
    EngineSettings engine = std::move(settings.engine);
    if (settings.workerLimit > 0) {
        engine.workerLimit = settings.workerLimit;
    } else {
        engine.workerLimit =
            ReadWorkerLimit(settings.connIni.empty() ? DefaultConnIniPath() : settings.connIni);
    }
    m_engine = std::make_unique<TProcessManager>(m_context, std::move(engine));
    m_context.engine = m_engine.get();
}

ServerRuntime::~ServerRuntime() {
    Shutdown();
}

// The destructor calls this too, so the flag turns a second call into a no-op. Sessions close
// first, then the engine stops, and just then do commands leave the registry, units in reverse
// order and core last.
void ServerRuntime::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    for (const std::shared_ptr<TClient>& session : m_sessions.TakeAll()) {
        session->Connection().close();
    }
    m_engine->Stop();
    for (auto it = m_units.rbegin(); it != m_units.rend(); ++it) {
        if (it->unregisterCommands) it->unregisterCommands(m_registry);
    }
    UnregisterCoreCommands(m_registry);
}

}  // namespace server::core
