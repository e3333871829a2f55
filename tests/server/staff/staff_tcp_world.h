#pragma once
// Test and benchmark support: a ServerProgram with the staff commands on a
// temporary company ("EMP1", "Central", journal on unless asked otherwise;
// embedded, or on the Firebird server given), listening on an ephemeral port
// of 127.0.0.1, and frame clients that talk to it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/app/server_program.h"
#include "server/app/status/headless_status_view.h"
#include "server/staff/staff_commands.h"
#include "tests/server/app/program_test_support.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/support/firebird_server.h"
#include "tests/support/upgraded_database.h"

namespace server::staff::testing {

struct StaffTcpWorld {
    // With a server, the databases are made in a folder of its data folder
    // by the program's first start, through the server with its account.
    // `configure` may change the program's options before it starts.
    explicit StaffTcpWorld(int workerLimit = 8, int ioThreads = 2, bool journal = true,
                           const std::optional<test_support::FirebirdServer>& fbServer = {},
                           const std::function<void(server::app::ProgramOptions&)>& configure = {})
        : view(server::app::ServerInfo{"test", "test"}) {
        std::filesystem::path databases = folder.path();
        if (fbServer) {
            databases = fbServer->dataFolder / folder.path().filename();
            std::filesystem::create_directories(databases);
        }
        const auto base = databases / "BASE.fdb";
        const auto log = databases / "LOG_BASE.fdb";
        if (!fbServer) {
            test_support::CopyUpgradedDatabase(base);
            server::core::testing::createLogDatabase(log.string());
        }  // the server's account builds its own at the start (owner of both)
        const std::string host = fbServer ? "\r\nip=" + fbServer->host : std::string();
        const std::string logHost = fbServer ? "\r\nlogip=" + fbServer->host : std::string();
        std::ofstream(folder.path() / "Server.INI")
            << (journal ? "ENALBE_LOG=T\r\n" : "")
            << "[Companies]\r\nA=EMP1\r\n[EMP1]\r\nName=Central\r\nbase=" << base.string() << host
            << "\r\nlog=" << log.string() << logHost << "\r\n";
        server::app::ProgramOptions options;
        if (fbServer) {
            options.companies.dbUser = fbServer->user;
            options.companies.dbPassword = fbServer->password;
        }
        options.iniFile = folder.path() / "Server.INI";
        options.connIni = folder.path() / "Conn.INI";
        options.companies.dataFolder = folder.path();
        options.net.listenAddress = "127.0.0.1";
        options.net.port = 0;
        options.net.nodeListener = false;
        options.net.discovery = false;
        options.workerLimit = workerLimit;
        options.net.ioThreads = ioThreads;
        if (configure) configure(options);
        program = std::make_unique<server::app::ServerProgram>(options, view);
        program->start();
        logDatabase = fbServer ? fbServer->databaseName(log) : log.string();
    }

    server::core::TCompanyStructure& company() { return *program->runtime().companies().First(); }

    server::app::testing::TempDir folder;
    server::app::HeadlessStatusView view;
    std::unique_ptr<server::app::ServerProgram> program;
    std::string logDatabase;
};

// A frame client connected to the world's client port; none when it could
// not connect.
inline std::unique_ptr<server::app::testing::FrameClient> connectClient(StaffTcpWorld& world) {
    auto c = std::make_unique<server::app::testing::FrameClient>();
    if (!c->connect(world.program->clientPort())) return nullptr;
    return c;
}

// Sends the request and answers its reply (pushes before it are skipped);
// code -100 when it could not be sent or no reply came.
inline protocol::TClientServerMessage call(server::app::testing::FrameClient& c,
                                           protocol::TClientServerMessage r) {
    using namespace std::chrono_literals;
    const int id = r.GetAsInteger("RequestID");
    protocol::TClientServerMessage none;
    none.Code = -100;
    if (!c.send(r)) return none;
    for (int i = 0; i < 10; ++i) {
        auto m = c.receive(20s);
        if (!m) break;
        if (m->Code != 0 && m->GetAsInteger("RequestID") == id) return std::move(*m);
    }
    return none;
}

// A request with a fresh RequestID and text fields.
inline protocol::TClientServerMessage request(
    const std::string& command, std::vector<std::pair<std::string, std::string>> fields = {}) {
    static std::atomic<int> nextId{1};
    protocol::TClientServerMessage r;
    r.SetAsString("Server", command);
    r.SetAsInteger("RequestID", ++nextId);
    for (auto& [k, v] : fields) r.SetAsString(k, v);
    return r;
}

// Sends r and answers its reply, skipping the pushes and other replies that
// come before it; none when the connection fails, the deadline passes or
// more than maxSkipped other messages arrive first.
inline std::optional<protocol::TClientServerMessage> replyTo(
    server::app::testing::FrameClient& client, const protocol::TClientServerMessage& r,
    std::chrono::milliseconds timeout = std::chrono::seconds(60), int maxSkipped = 100000) {
    const int id = r.GetAsInteger("RequestID");
    if (!client.send(r)) return std::nullopt;
    for (int i = 0; i <= maxSkipped; ++i) {
        auto m = client.receive(timeout);
        if (!m) return std::nullopt;
        if (m->Code != 0 && m->GetAsInteger("RequestID") == id) return m;
    }
    return std::nullopt;
}

}  // namespace server::staff::testing
