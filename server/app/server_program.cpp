// The running server: start-up and shut-down, step by step.

#include "server/app/server_program.h"

#include <algorithm>
#include <stdexcept>

#include "protocol/debug_log.h"
#include "server/app/services/friend_companies.h"
#include "server/app/services/scheduled_tasks.h"
#include "server/core/context/company_structures.h"
#include "server/core/db/log_switch.h"
#include "server/core/objects/push_log.h"

namespace server::app {

namespace {

RuntimeSettings runtimeSettingsOf(const ProgramOptions& options) {
    RuntimeSettings settings;
    settings.connIni = options.connIni;
    settings.workerLimit = options.workerLimit;
    settings.engine = options.engine;
    settings.iniFile = options.iniFile;
    settings.exportFolder = options.exportFolder;
    settings.settings = options.settings;
    if (settings.exportFolder.empty() && !options.companies.dataFolder.empty())
        settings.exportFolder = options.companies.dataFolder / "Export";
    settings.systemFolder = options.companies.dataFolder;
    settings.system = options.system;
    settings.namedTransactions = options.namedTransactions;
    settings.freeSqlDeadline = options.freeSqlDeadline;
    if (!options.iniFile.empty()) {
        try {
            settings.logDatabaseEnabled = server::db::readLogSwitch(options.iniFile);
        } catch (const std::exception&) {
            settings.logDatabaseEnabled = false;
        }
    }
    return settings;
}

std::vector<server::core::CommandUnit> unitsOf(const ProgramOptions& options) {
    return options.units.empty() ? serverCommandUnits(options.commands) : options.units;
}

}  // namespace

ServerProgram::ServerProgram(ProgramOptions options, ServerStatusView& view)
    : m_options(std::move(options)), m_view(view) {}

ServerProgram::~ServerProgram() {
    stop();
}

void ServerProgram::startError(const std::string& text) {
    protocol::WriteDebugLog(text, true);
    m_view.showError(text);
    std::lock_guard<std::mutex> lock(m_errorsMutex);
    m_errors.push_back(text);
}

std::vector<std::string> ServerProgram::startErrors() const {
    std::lock_guard<std::mutex> lock(m_errorsMutex);
    return m_errors;
}

uint16_t ServerProgram::clientPort() const {
    return m_net ? m_net->clientPort() : 0;
}

uint16_t ServerProgram::nodePort() const {
    return m_net ? m_net->nodePort() : 0;
}

uint16_t ServerProgram::discoveryPort() const {
    return m_net ? m_net->discoveryPort() : 0;
}

void ServerProgram::requestStop() {
    m_stopAsked.store(true);
    m_deferred.requestStop();
}

void ServerProgram::throwIfStopAsked() const {
    if (m_stopAsked.load()) throw StartStopped();
}

void ServerProgram::start() {
    protocol::WriteDebugLog("Ingreso a ApplicationStart");
    throwIfStopAsked();
    m_runtime = std::make_unique<ServerRuntime>(runtimeSettingsOf(m_options), unitsOf(m_options));
    auto& runtime = *m_runtime;
    const StartErrorHandler onError = [this](const std::string& text) { startError(text); };

    // Companies, each in isolation; the pools hold a connection for every
    // worker and a few more. One whose database cannot be reached yet is
    // listed and finishes its start in the background (finishLateStart).
    m_companySettings = m_options.companies;
    m_companySettings.poolConnections = std::max(
        m_companySettings.poolConnections, static_cast<size_t>(runtime.engine().WorkerLimit()) + 4);
    std::vector<PendingCompany> pending;
    startIniCompanies(m_options.iniFile, m_companySettings, runtime.companies(), onError, &pending);
    protocol::WriteDebugLog("Cantidad de companys:" + std::to_string(runtime.companies().Count()));
    throwIfStopAsked();
    // The writes other processes of a company store reach this process's
    // clients too (push_log.h).
    for (server::core::TCompanyStructure* company : runtime.companies().All()) {
        if (company && company->Started())
            server::core::listenForOtherProcessesPushes(*company, runtime.sessions());
    }

    startFriendThreads(runtime.context(), runtime.companies());
    loadScheduledTasks(runtime.engine(), runtime.companies(), onError);
    m_terminals.start(runtime.context(), onError);
    throwIfStopAsked();
    for (PendingCompany& company : pending) {
        m_deferred.add(std::move(company),
                       [this](const PendingCompany& late) { finishLateStart(late); });
    }

    m_net = std::make_unique<server::net::ConnectionHub>(m_options.net, runtime.context());
    try {
        m_net->start(onError);
    } catch (const std::exception&) {
        m_view.setState(ServerState::Error);
        throw;
    }

    m_view.serverStarted();
    m_view.setState(runtime.companies().Count() > 0 && startErrors().empty() ? ServerState::Active
                                                                             : ServerState::Error);
    protocol::WriteDebugLog("Salida de ApplicationStart");
}

// On the company's own start thread, while the server serves: the
// databases' part first (it throws while they cannot be reached, and is
// tried again); once the company is marked started its requests run, so
// what follows only adds what the server's start gives every company.
void ServerProgram::finishLateStart(const PendingCompany& late) {
    const StartErrorHandler logOnly = [](const std::string& text) {
        protocol::WriteDebugLog(text, true);
    };
    server::core::TCompanyStructure& company = *late.company;
    auto& runtime = *m_runtime;
    finishCompanyStart(company, late.config, m_companySettings, logOnly);
    if (m_deferred.stopping()) throw StartStopped();
    server::core::listenForOtherProcessesPushes(company, runtime.sessions());
    company.SetStarted();
    catchUpFriendsOf(runtime.companies(), company);
    if (&company == runtime.companies().First() && !m_deferred.stopping())
        loadStoredTasks(runtime.engine(), company, logOnly);
    m_terminals.startCompany(runtime.context(), company, logOnly);
}

void ServerProgram::stop() {
    if (m_stopped) return;
    m_stopped = true;
    m_view.serverStopping();
    // No company's late start begins from here on; one under way ends
    // before the engine it uses stops.
    m_deferred.requestStop();
    // No new connections; the requests under way are answered (the waiting
    // ones busy) before their connections close.
    if (m_net) m_net->stopListening();
    if (m_runtime) m_runtime->engine().StopRequests();
    if (m_net) m_net->stop();
    m_terminals.stop();
    m_deferred.join();
    if (m_runtime) {
        stopFriendThreads(m_runtime->companies());
        m_runtime->shutdown();
    }
    if (m_net) m_net->join();
    m_view.setState(ServerState::Inactive);
}

}  // namespace server::app
