#pragma once
// ServerProgram: the running server, from company start to shut-down.
//
// Start(), in this order: the runtime (journal switch, registry with the
// command units, sessions, request engine); the companies of the INI file,
// each in isolation (see company_start.h); the friend replay threads with
// their catch-up; the scheduled tasks of the first company; the terminal
// controllers of every company; the client listener (Port, default 6500),
// whose failure ends the start with an exception; the node listener
// (Port + 1), whose failure is logged; the UDP discovery responder, whose
// failure leaves discovery off. The status view follows: Active once the
// client listener is open, Error when a company failed.
//
// Client connections: each frame is read with a small cap until the session
// logs in (ProgramOptions::maxFrameBeforeLogin) and the full cap after;
// a broken frame closes the connection. A request that passes the login gate
// becomes a job of the engine; the others get code 8. When a connection
// closes, a logged-in session is logged out through the LOGOUT command when
// one is registered (journaled, nothing replied or pushed), and its user is
// released from its company's security cache in every case.
//
// Stop(): listeners closed, discovery stopped, every session logged out and
// its connection closed, terminals stopped, friend threads and engine
// stopped. Idempotent; the destructor calls it.
//
// Threads: Start and Stop on the start-up thread; the connection handlers
// run on the program's I/O threads.

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/app/services/company_start.h"
#include "server/app/status/server_status_view.h"
#include "server/app/command_units.h"
#include "server/app/server_runtime.h"

namespace server::net {
class DiscoveryResponder;
}
namespace server::terminals {
class TMultiClockController;
}

namespace server::app {

class TcpListener;
class AsioConnection;

inline constexpr uint16_t kDefaultClientPort = 6500;
inline constexpr uint32_t kDefaultMaxFrameBeforeLogin = 1u << 20;

struct ProgramOptions {
    std::filesystem::path iniFile;  // the server's INI (companies, ENALBE_LOG)
    std::filesystem::path connIni;  // Conn.INI (MaxProcesess)
    CompanyStartSettings companies;
    std::string listenAddress = "0.0.0.0";
    uint16_t port = kDefaultClientPort;  // 0: an ephemeral port (tests)
    bool nodeListener = true;            // on port + 1 (ephemeral when port is 0)
    bool discovery = true;
    uint16_t discoveryPort = 6500;
    uint16_t discoveryReplyPort = 6499;
    uint32_t maxFrameBeforeLogin = kDefaultMaxFrameBeforeLogin;
    uint32_t maxFrameBytes = 256u << 20;
    int workerLimit = 0;  // 0: Conn.INI
    int ioThreads = 4;
    server::core::EngineSettings engine;
    CommandUnitSettings commands;
    // The command units to register; empty: ServerCommandUnits(commands).
    std::vector<server::core::CommandUnit> units;
};

class ServerProgram {
  public:
    ServerProgram(ProgramOptions options, ServerStatusView& view);
    ~ServerProgram();
    ServerProgram(const ServerProgram&) = delete;
    ServerProgram& operator=(const ServerProgram&) = delete;

    // Throws std::runtime_error when the client listener cannot be opened.
    void Start();
    void Stop();

    uint16_t ClientPort() const { return m_clientPort; }
    uint16_t NodePort() const { return m_nodePort; }
    uint16_t DiscoveryPort() const;
    ServerRuntime& Runtime() { return *m_runtime; }
    // Failures of the start (companies skipped, listeners not opened).
    std::vector<std::string> StartErrors() const;

  private:
    void startError(const std::string& text);
    void onClientAccepted(std::shared_ptr<AsioConnection> connection);
    void onNodeAccepted(std::shared_ptr<AsioConnection> connection);
    void onClientFrame(const std::shared_ptr<server::core::TClient>& session,
                       AsioConnection& connection, protocol::ByteStream& payload);
    void onClientClosed(const std::shared_ptr<server::core::TClient>& session);
    void loadScheduledTasks();
    void startTerminals();

    ProgramOptions m_options;
    ServerStatusView& m_view;
    std::unique_ptr<ServerRuntime> m_runtime;
    asio::io_context m_io;
    std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
    std::vector<std::thread> m_ioThreads;
    std::shared_ptr<TcpListener> m_clientListener;
    std::shared_ptr<TcpListener> m_nodeListener;
    std::shared_ptr<server::net::DiscoveryResponder> m_discovery;
    std::vector<std::unique_ptr<server::terminals::TMultiClockController>> m_terminals;
    uint16_t m_clientPort = 0;
    uint16_t m_nodePort = 0;
    std::atomic<bool> m_stopping{false};
    bool m_stopped = false;
    mutable std::mutex m_errorsMutex;
    std::vector<std::string> m_errors;  // guarded by m_errorsMutex
};

}  // namespace server::app
