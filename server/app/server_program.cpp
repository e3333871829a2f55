// The running server: start-up, connections and shut-down.

#include "server/app/server_program.h"

#include "protocol/latin1.h"
#include "protocol/debug_log.h"
#include "protocol/frame.h"
#include "server/app/net/asio_connection.h"
#include "server/app/services/friend_companies.h"
#include "server/app/net/login_gate.h"
#include "server/app/services/scheduled_tasks.h"
#include "server/app/net/tcp_listener.h"
#include "server/core/context/company_security.h"
#include "server/core/db/log_switch.h"
#include "server/app/net/discovery_responder.h"
#include "server/core/engine/session_logout.h"
#include "server/core/context/client.h"
#include "server/terminals/multi_clock_controller.h"

namespace server::app {

using server::core::TClient;
using server::core::TCompanyStructure;

namespace {

RuntimeSettings RuntimeSettingsOf(const ProgramOptions& options) {
    RuntimeSettings settings;
    settings.connIni = options.connIni;
    settings.workerLimit = options.workerLimit;
    settings.engine = options.engine;
    if (!options.iniFile.empty()) {
        try {
            settings.logDatabaseEnabled = server::db::readLogSwitch(options.iniFile);
        } catch (const std::exception&) {
            settings.logDatabaseEnabled = false;
        }
    }
    return settings;
}

std::vector<server::core::CommandUnit> UnitsOf(const ProgramOptions& options) {
    return options.units.empty() ? ServerCommandUnits(options.commands) : options.units;
}

}  // namespace

ServerProgram::ServerProgram(ProgramOptions options, ServerStatusView& view)
    : m_options(std::move(options)), m_view(view) {}

ServerProgram::~ServerProgram() {
    Stop();
}

void ServerProgram::startError(const std::string& text) {
    protocol::WriteDebugLog(text, true);
    m_view.showError(text);
    std::lock_guard<std::mutex> lock(m_errorsMutex);
    m_errors.push_back(text);
}

std::vector<std::string> ServerProgram::StartErrors() const {
    std::lock_guard<std::mutex> lock(m_errorsMutex);
    return m_errors;
}

uint16_t ServerProgram::DiscoveryPort() const {
    return m_discovery ? m_discovery->localPort() : 0;
}

void ServerProgram::Start() {
    protocol::WriteDebugLog("Ingreso a ApplicationStart");
    m_runtime = std::make_unique<ServerRuntime>(RuntimeSettingsOf(m_options),
                                                              UnitsOf(m_options));
    auto& runtime = *m_runtime;

    // Companies, each in isolation; the pools hold a connection for every
    // worker and a few more.
    CompanyStartSettings companySettings = m_options.companies;
    companySettings.poolConnections = std::max(
        companySettings.poolConnections, static_cast<size_t>(runtime.Engine().WorkerLimit()) + 4);
    std::vector<CompanyConfig> configs;
    try {
        protocol::IniFile ini;
        if (!m_options.iniFile.empty() && std::filesystem::exists(m_options.iniFile)) {
            protocol::WriteDebugLog("Cargando INI");
            ini.load(m_options.iniFile);
        } else {
            protocol::WriteDebugLog("INI no encontrado... cargando valores por default...");
        }
        configs = ReadCompanyConfigs(ini);
    } catch (const std::exception& e) {
        startError(std::string("No se pudo leer el INI: ") + e.what());
        configs = ReadCompanyConfigs(protocol::IniFile());
    }
    StartCompanies(configs, companySettings, runtime.Companies(),
                   [this](const std::string& text) { startError(text); });
    protocol::WriteDebugLog("Cantidad de companys:" + std::to_string(runtime.Companies().Count()));

    StartFriendThreads(runtime.Context(), runtime.Companies());
    loadScheduledTasks();
    startTerminals();

    // Listeners and discovery.
    m_work = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
        m_io.get_executor());
    for (int i = 0; i < std::max(1, m_options.ioThreads); ++i) {
        m_ioThreads.emplace_back([this] { m_io.run(); });
    }
    protocol::WriteDebugLog("Creando eschador de usuarios TCP");
    m_clientListener = std::make_shared<TcpListener>(
        m_io, m_options.maxFrameBeforeLogin,
        [this](std::shared_ptr<AsioConnection> c) { onClientAccepted(std::move(c)); });
    if (std::error_code error = m_clientListener->open(m_options.listenAddress, m_options.port)) {
        std::string text = "No se puede abrir el servidor porque el puerto esta siendo usado. (" +
                           m_options.listenAddress + ":" + std::to_string(m_options.port) + ": " +
                           error.message() + ")";
        startError(text);
        m_view.setState(ServerState::Error);
        throw std::runtime_error(text);
    }
    m_clientPort = m_clientListener->localPort();
    protocol::WriteDebugLog("Eschador TCP activado");

    if (m_options.nodeListener) {
        m_nodeListener = std::make_shared<TcpListener>(
            m_io, m_options.maxFrameBeforeLogin,
            [this](std::shared_ptr<AsioConnection> c) { onNodeAccepted(std::move(c)); });
        uint16_t nodePort = m_options.port == 0 ? 0 : static_cast<uint16_t>(m_options.port + 1);
        if (std::error_code error = m_nodeListener->open(m_options.listenAddress, nodePort)) {
            startError("Error: eschador de nodos - " + error.message());
            m_nodeListener.reset();
        } else {
            m_nodePort = m_nodeListener->localPort();
        }
    }

    if (m_options.discovery) {
        protocol::WriteDebugLog("Creando servicio de autodetección de servidor");
        server::net::DiscoveryOptions discovery;
        discovery.port = m_options.discoveryPort;
        discovery.replyPort = m_options.discoveryReplyPort;
        m_discovery = server::net::DiscoveryResponder::create(m_io, discovery);
        if (std::error_code error = m_discovery->start()) {
            protocol::WriteDebugLog("Autodetección desactivada: " + error.message());
            m_discovery.reset();
        }
    }
    m_view.serverStarted();
    m_view.setState(runtime.Companies().Count() > 0 && StartErrors().empty() ? ServerState::Active
                                                                             : ServerState::Error);
    protocol::WriteDebugLog("Salida de ApplicationStart");
}

void ServerProgram::loadScheduledTasks() {
    auto& runtime = *m_runtime;
    runtime.Engine().SetCronTaskPolicy(std::make_unique<ScheduledTaskPolicy>());
    TCompanyStructure* first = runtime.Companies().First();
    if (!first) return;
    try {
        auto transaction = first->MainPool().GetTransaction();
        auto tasks = ReadScheduledTasks(*transaction, *first, runtime.Engine().Now());
        if (transaction->isActive()) transaction->rollback();
        first->MainPool().ReleaseTransaction(std::move(transaction));
        runtime.Engine().LoadCronTasks(std::move(tasks));
    } catch (const std::exception& e) {
        startError(std::string("No se pudieron cargar las tareas programadas: ") + e.what());
    }
}

void ServerProgram::startTerminals() {
    for (TCompanyStructure* company : m_runtime->Companies().All()) {
        auto controller = std::make_unique<server::terminals::TMultiClockController>();
        try {
            auto transaction = company->MainPool().GetTransaction();
            controller->LoadDevices(*transaction);
            if (transaction->isActive()) transaction->rollback();
            company->MainPool().ReleaseTransaction(std::move(transaction));
            controller->Start();
        } catch (const std::exception& e) {
            startError("Compania " + company->Key() + ": terminales no iniciadas: " + e.what());
        }
        m_terminals.push_back(std::move(controller));
    }
}

void ServerProgram::onClientAccepted(std::shared_ptr<AsioConnection> connection) {
    if (m_stopping.load()) {
        connection->close();
        return;
    }
    auto session = std::make_shared<TClient>(connection);
    m_runtime->Sessions().Add(session);
    std::weak_ptr<TClient> weak = session;
    AsioConnection* raw = connection.get();
    const uint32_t small = m_options.maxFrameBeforeLogin;
    const uint32_t large = m_options.maxFrameBytes;
    connection->start(
        [this, weak, raw](protocol::ByteStream& payload) {
            if (auto live = weak.lock()) onClientFrame(live, *raw, payload);
        },
        [this, session] { onClientClosed(session); },
        [weak, small, large] {
            auto live = weak.lock();
            return live && live->IsLoggedIn() ? large : small;
        });
}

void ServerProgram::onClientFrame(const std::shared_ptr<TClient>& session, AsioConnection&,
                                  protocol::ByteStream& payload) {
    session->Touch();
    protocol::TClientServerMessage request;
    try {
        request.Deserialize(payload);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(std::string("Mensaje ilegible: ") + e.what());
        return;
    }
    const std::string command = request.GetAsString(server::core::field::kServer);
    if (!PassesLoginGate(session->IsLoggedIn(), command, m_runtime->Companies())) {
        try {
            auto lock = session->Lock();
            session->Send(NotLoggedInReply(request));
        } catch (const std::exception&) {
        }
        return;
    }
    m_runtime->Engine().AddClientJob(request, session);
}

void ServerProgram::onClientClosed(const std::shared_ptr<TClient>& session) {
    server::core::LogoutDisconnectedSession(m_runtime->Context(), session);
    m_runtime->Sessions().Remove(session.get());
}

void ServerProgram::onNodeAccepted(std::shared_ptr<AsioConnection> connection) {
    if (m_stopping.load()) {
        connection->close();
        return;
    }
    auto node = std::make_shared<server::core::TServerNode>(connection);
    m_runtime->Nodes().Add(node);
    std::weak_ptr<server::core::TServerNode> weak = node;
    connection->start(
        [this, weak](protocol::ByteStream& payload) {
            auto live = weak.lock();
            if (!live) return;
            live->Touch();
            protocol::TClientServerMessage request;
            try {
                request.Deserialize(payload);
            } catch (const std::exception&) {
                return;
            }
            std::string command =
                protocol::upperLatin1(request.GetAsString(server::core::field::kServer));
            if (live->LoggedIn() || command == "SERVERLOGIN" || command == "SERVERQUERYCOMPANYS") {
                m_runtime->Engine().AddNodeJob(request, live);
                return;
            }
            try {
                auto lock = live->Lock();
                live->Send(NodeNotLoggedInReply(request));
            } catch (const std::exception&) {
            }
        },
        [this, node] { m_runtime->Nodes().Remove(node.get()); });
}

void ServerProgram::Stop() {
    if (m_stopped) return;
    m_stopped = true;
    m_stopping.store(true);
    m_view.serverStopping();
    if (m_clientListener) m_clientListener->stop();
    if (m_nodeListener) m_nodeListener->stop();
    if (m_discovery) m_discovery->stop();
    if (m_runtime) {
        // Every session is logged out (journaled) and its connection closed.
        for (const auto& session : m_runtime->Sessions().TakeAll()) {
            server::core::LogoutDisconnectedSession(m_runtime->Context(), session);
            session->Connection().close();
        }
        for (const auto& node : m_runtime->Nodes().Snapshot()) node->Connection().close();
    }
    for (auto& terminal : m_terminals) terminal->Stop();
    if (m_runtime) {
        for (TCompanyStructure* company : m_runtime->Companies().All()) {
            if (auto* thread =
                    dynamic_cast<TCompanyFriendsProcessThread*>(company->FriendsThread())) {
                thread->Stop();
            }
        }
        m_runtime->Shutdown();
    }
    m_work.reset();
    m_io.stop();
    for (std::thread& thread : m_ioThreads) {
        if (thread.joinable()) thread.join();
    }
    m_ioThreads.clear();
    m_view.setState(ServerState::Inactive);
}

}  // namespace server::app
