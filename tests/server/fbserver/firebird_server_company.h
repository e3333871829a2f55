#pragma once
// The fixture of the tests whose company lives on the private Firebird
// server that ctest starts (scripts/firebird-server, the fbserver_start
// test): a fresh folder of the server's for the company's databases, data
// folders of Server processes (nodes) whose INI names them there, the real
// Server program started on them, clients logged in as the built-in
// administrator, and one-shot queries of both databases.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>

#include "platform/file_settings_store.h"
#include "platform/program_paths.h"
#include "platform/settings_store.h"
#include "protocol/date_time.h"
#include "tests/server/app/program_test_support.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/support/firebird_server.h"

namespace server::app::testing {

// A request with text parameters.
inline protocol::TClientServerMessage Request(
    const std::string& command, int32_t id,
    const std::vector<std::pair<std::string, std::string>>& texts) {
    auto request = Request(command, id);
    for (const auto& [name, value] : texts) request.SetAsString(name, value);
    return request;
}

// The reply to a request; pushes and progress messages before it are
// skipped (at most maxSkipped: more when other sessions write meanwhile).
// Code -100 when none.
inline protocol::TClientServerMessage Call(FrameClient& client,
                                           const protocol::TClientServerMessage& request,
                                           int maxSkipped = 200) {
    protocol::TClientServerMessage none;
    none.Code = -100;
    if (!client.send(request)) return none;
    for (int skipped = 0; skipped < maxSkipped; ++skipped) {
        auto message = client.receive(120s);
        if (!message) break;
        if (message->Code != 0 && message->Code != 999) return std::move(*message);
    }
    return none;
}

// The next push named `command`, others skipped; none within the deadline.
inline std::optional<protocol::TClientServerMessage> PushOf(FrameClient& client,
                                                            const std::string& command) {
    for (int skipped = 0; skipped < 20; ++skipped) {
        auto message = client.receive(30s);
        if (!message) return std::nullopt;
        if (message->Code == 0 && message->GetAsString("Server") == command) return message;
    }
    return std::nullopt;
}

// The descriptions of the live phone kinds a session sees.
inline std::vector<std::string> PhoneKinds(FrameClient& client) {
    auto reply = Call(client, Request("PHONE_KINDS_INFO", 50));
    std::vector<std::string> out;
    if (reply.Code != 1 || reply.DatasetCount() == 0) return out;
    protocol::MemTable& rows = reply.Dataset(0);
    const int description = rows.fieldIndex("DESCRIPTION");
    if (description < 0) return out;
    for (rows.first(); !rows.eof(); rows.next()) out.push_back(rows.asString(description));
    return out;
}

// Adds a phone kind through the session; the reply's code.
inline int32_t AddPhoneKind(FrameClient& client, int32_t id, const std::string& description) {
    return Call(client, Request("PHONE_KINDS_ADD", id, {{"DESCRIPTION", description}})).Code;
}

// Free SQL on the session's named transaction, then its commit.
inline int32_t FreeSql(FrameClient& client, const std::string& sql) {
    auto reply = Call(client, Request("SQL_EXEC", 900, {{"TRANSACTION_UUID", "T"}, {"SQL", sql}}));
    if (reply.Code != 1) {
        ADD_FAILURE() << sql << ": " << reply.GetAsString("ERROR_MSG");
        return reply.Code;
    }
    return Call(client, Request("SQL_COMMIT", 901, {{"TRANSACTION_UUID", "T"}})).Code;
}

// SYSTEM_CRON_ADD of a periodic task (period `seconds`, counted from its
// programmed time) that adds a phone kind named `row`, first due at `first`.
inline protocol::TClientServerMessage PeriodicTask(const std::string& uuid,
                                                   protocol::DateTime first, const std::string& row,
                                                   int32_t seconds) {
    protocol::TClientServerMessage run;
    run.SetAsString("Server", "PHONE_KINDS_ADD");
    run.SetAsString("DESCRIPTION", row);
    auto add = Request("SYSTEM_CRON_ADD", 40);
    add.SetAsString("UUID", uuid);
    add.SetAsString("DESCRIPTION", "Tarea de prueba");
    add.SetAsDateTime("NEXT_RUN", first);
    add.SetAsString("RUN_ON_START", "N");
    add.SetAsString("REPETITION_KIND", "P");
    add.SetAsString("REPROGRAM_FROM", "P");
    add.SetAsString("TASK_PRIORITY", "Q");
    add.SetAsInteger("SECONDS", seconds);
    run.Serialize(add.Stream(0), 0);
    add.SetAsInteger("PROGRAM_MESSAGE", 0);
    return add;
}

// Prints a measured figure beside the test's output.
inline void Report(const std::string& what, std::optional<std::chrono::milliseconds> took) {
    std::cout << "[ figure   ] " << what << ": "
              << (took ? std::to_string(took->count()) + " ms" : std::string("not in time"))
              << std::endl;
}

inline bool Contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

class FirebirdServerCompany : public ::testing::Test {
  protected:
    void SetUp() override {
        auto found = test_support::firebirdServerFromFile(QUILTERA_FB_ENV_FILE);
        ASSERT_TRUE(found) << "No Firebird server for these tests: " << QUILTERA_FB_ENV_FILE
                           << " is missing. ctest starts one (scripts/firebird-server, the "
                              "fbserver_start test); it needs Debian's firebird3.0-server.";
        useServer(*found);
    }

    // The company's databases go to a fresh folder of `server`.
    void useServer(const test_support::FirebirdServer& server) {
        m_server = server;
        std::random_device random;
        m_companyFolder = m_server.dataFolder / ("company_" + std::to_string(::getpid()) + "_" +
                                                 std::to_string(random()));
        std::filesystem::create_directories(m_companyFolder);
    }

    std::string baseName() const { return m_server.databaseName(m_companyFolder / "BASE.fdb"); }
    std::string logName() const { return m_server.databaseName(m_companyFolder / "LOG_BASE.fdb"); }

    // A node's data folder: its INI names the company's databases on the
    // server (reached at `host` when given: a relay); its settings hold the
    // database account.
    void prepareNode(const TempDir& node, const std::string& host = {}) const {
        const std::string& at = host.empty() ? m_server.host : host;
        std::ofstream(node.path() / "Server.INI")
            << "ENALBE_LOG=T\r\n[Companies]\r\nA=EMP1\r\n[EMP1]\r\nName=Central\r\nbase="
            << (m_companyFolder / "BASE.fdb").string() << "\r\nip=" << at
            << "\r\nlog=" << (m_companyFolder / "LOG_BASE.fdb").string() << "\r\nlogip=" << at
            << "\r\n";
        platform::ProgramPaths paths;
        paths.dataFolder = node.path();
        platform::FileSettingsStore settings(paths.settingsFile());
        settings.writeString(platform::kProductSettingsKey, "DbUser", m_server.user);
        settings.writeString(platform::kProductSettingsKey, "DbPassword", m_server.password);
    }

    std::unique_ptr<ServerProcess> startNode(const TempDir& node, uint16_t port) const {
        return std::make_unique<ServerProcess>(std::vector<std::string>{
            "-DATA=" + node.path().string(), "-PORT=" + std::to_string(port), "-LISTEN=127.0.0.1",
            "-HEADLESS", "-NODISCOVERY"});
    }

    // A node of the company: its data folder, its port, its Server process
    // and the client of its first login.
    struct Node {
        TempDir folder;
        uint16_t port = 0;
        std::unique_ptr<ServerProcess> server;
        std::unique_ptr<FrameClient> client;
    };
    // Prepares the node's folder, starts it on a free port and logs a client
    // in as the built-in administrator (the first node's login has it create
    // and upgrade the databases on the server). A start or login that fails
    // fails the test: call it through ASSERT_NO_FATAL_FAILURE.
    void startServing(Node& node) const {
        prepareNode(node.folder);
        node.port = FreePort();
        node.server = startNode(node.folder, node.port);
        node.client = logIn(node.port);
        ASSERT_TRUE(node.client) << "the node on port " << node.port
                                 << " did not start on the Firebird server (its databases "
                                    "created and upgraded there) or refused the login";
    }
    // Stops the node's process; it must stop in time.
    static void stopServing(Node& node) { EXPECT_TRUE(node.server && node.server->terminate(30s)); }

    // Two nodes of the company, both serving: A started and logged in to
    // first (that login has A create the databases), then B. Call it through
    // ASSERT_NO_FATAL_FAILURE.
    struct TwoNodes {
        Node a;
        Node b;
    };
    void startTwoNodes(TwoNodes& nodes) const {
        ASSERT_NO_FATAL_FAILURE(startServing(nodes.a));
        startServing(nodes.b);
    }
    static void stopTwoNodes(TwoNodes& nodes) {
        stopServing(nodes.a);
        stopServing(nodes.b);
    }

    // A client of the node logged in as the built-in administrator. The
    // company starts beside the listener (its databases are on a server):
    // until it has, the login is answered with code 5, and asked again.
    static std::unique_ptr<FrameClient> logIn(uint16_t port) {
        auto client = std::make_unique<FrameClient>();
        const auto deadline = std::chrono::steady_clock::now() + 300s;
        if (!client->connect(port, 300s)) return nullptr;
        auto login = Request("LOGIN", 1);
        login.SetAsString("UserName", "KOTAR");
        login.SetAsString("Password", "KOTAR");
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int code = Call(*client, login).Code;
            if (code == 1) return client;
            if (code != 5 || std::chrono::steady_clock::now() > deadline) return nullptr;
        }
        return nullptr;
    }

    std::string queryMain(std::string_view sql) const {
        auto rows =
            server::core::testing::queryRows(m_server.params(m_companyFolder / "BASE.fdb"), sql);
        return rows.empty() ? std::string("<no row>") : rows.front();
    }

    std::string queryLog(std::string_view sql) const {
        auto rows = server::core::testing::queryRows(
            m_server.params(m_companyFolder / "LOG_BASE.fdb"), sql);
        return rows.empty() ? std::string("<no row>") : rows.front();
    }

    test_support::FirebirdServer m_server;
    std::filesystem::path m_companyFolder;
};

}  // namespace server::app::testing
