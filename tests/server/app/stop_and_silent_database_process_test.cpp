// The real Server program when a company's database server does not answer
// (it accepts the connection and stays silent, or its host drops the
// attempts): the server listens and serves the other company at once, and
// a stop ends it with code 0 within seconds, whatever the connect is
// doing; and a stop in the program's first moments, on a fresh data folder,
// ends it in order with code 0, not by the signal.

#include <gtest/gtest.h>

#include <iostream>

#include "platform/command_line.h"
#include "platform/file_settings_store.h"
#include "platform/program_paths.h"
#include "platform/settings_store.h"
#include "tests/server/app/program_test_support.h"
#include "tests/support/dead_database_server.h"

namespace server::app::testing {
namespace {

// The Server program as a child, its standard output in a file of its data
// folder, on ports the system gives it (its settings' Port 0).
class ListeningServer {
  public:
    explicit ListeningServer(const std::filesystem::path& data) : m_out(data / "stdout.txt") {
        {
            platform::ProgramPaths paths;
            paths.dataFolder = data;
            platform::FileSettingsStore settings(paths.settingsFile());
            settings.writeInteger(platform::instanceSettingsKey(platform::settingsInstanceName({})),
                                  "Port", 0);
        }
        m_pid = spawnWithOutput(
            QUILTERA_SERVER_BINARY,
            {"-DATA=" + data.string(), "-LISTEN=127.0.0.1", "-HEADLESS", "-NODISCOVERY"}, m_out);
        if (m_pid < 0) throw std::runtime_error("Server could not be started");
    }
    ~ListeningServer() {
        if (!m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ListeningServer(const ListeningServer&) = delete;
    ListeningServer& operator=(const ListeningServer&) = delete;

    // The client port of the line "Servidor escuchando en <address>:<port>"
    // the program writes once it listens; 0 when it has not within the
    // limit (or ended).
    uint16_t waitForListening(std::chrono::seconds limit) {
        const std::string lead = "Servidor escuchando en 127.0.0.1:";
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline && !ended()) {
            std::ifstream file(m_out);
            std::string line;
            while (std::getline(file, line)) {
                if (line.rfind(lead, 0) == 0)
                    return static_cast<uint16_t>(std::stoi(line.substr(lead.size())));
            }
            std::this_thread::sleep_for(20ms);
        }
        return 0;
    }
    // Whether the program's main thread blocked SIGTERM within the limit
    // (the signal mask in /proc).
    bool waitForBlockedStop(std::chrono::seconds limit) {
        const std::string status = "/proc/" + std::to_string(m_pid) + "/status";
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline && !ended()) {
            std::ifstream file(status);
            std::string line;
            while (std::getline(file, line)) {
                if (line.rfind("SigBlk:", 0) != 0) continue;
                const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
                if (mask & (1ULL << (SIGTERM - 1))) return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // SIGTERM; waits for the end at most `limit`: its raw wait status, or
    // none.
    std::optional<int> stop(std::chrono::seconds limit) {
        ::kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ended()) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
        return m_status;
    }

  private:
    bool ended() {
        if (m_status) return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
        return m_status.has_value();
    }

    std::filesystem::path m_out;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

std::string describe(const std::optional<int>& status) {
    if (!status) return "still running";
    if (WIFSIGNALED(*status)) return "ended by signal " + std::to_string(WTERMSIG(*status));
    return "exit code " + std::to_string(WEXITSTATUS(*status));
}

void figure(const std::string& what, std::chrono::steady_clock::duration took) {
    std::cout << "[ figure   ] " << what << " "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms"
              << std::endl;
}

bool endedWithZero(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// The reply to one request (pushes skipped), or none.
std::optional<protocol::TClientServerMessage> replyTo(
    FrameClient& client, const protocol::TClientServerMessage& request) {
    if (!client.send(request)) return std::nullopt;
    for (int skipped = 0; skipped < 20; ++skipped) {
        auto message = client.receive(30s);
        if (!message || message->Code != 0) return message;
    }
    return std::nullopt;
}

TEST(DeadDatabaseServer, TheOtherCompanyServesAtOnceAndTheStopEndsWithZero) {
    struct Case {
        const char* name;
        test_support::DeadDatabaseServer::Kind kind;
    };
    for (const Case& c :
         {Case{"accepts and stays silent", test_support::DeadDatabaseServer::Kind::Silent},
          Case{"drops the attempts", test_support::DeadDatabaseServer::Kind::Dropping}}) {
        SCOPED_TRACE(c.name);
        test_support::DeadDatabaseServer dead(c.kind);
        TempDir data;
        const std::string host = "127.0.0.1/" + std::to_string(dead.port());
        {
            std::ofstream ini(data.path() / "Server.INI");
            ini << "[Companies]\r\nA=EMP1\r\nB=EMP2\r\n[EMP1]\r\nName=Remota\r\nbase=/"
                   "datos/BASE.fdb\r\nip="
                << host << "\r\nlog=/datos/LOG_BASE.fdb\r\nlogip=" << host
                << "\r\n[EMP2]\r\nName=Local\r\nbase=" << (data.path() / "BASE.fdb").string()
                << "\r\nlog=" << (data.path() / "LOG_BASE.fdb").string() << "\r\n";
        }
        const auto spawned = std::chrono::steady_clock::now();
        ListeningServer server(data.path());
        // Long enough for the embedded company's databases to be made on a
        // slow machine; far shorter than the network's own time-outs (two
        // to three minutes), which the server used to wait for.
        const uint16_t port = server.waitForListening(60s);
        ASSERT_NE(port, 0) << "the server did not listen";
        figure(std::string(c.name) + ": listening after",
               std::chrono::steady_clock::now() - spawned);

        FrameClient client;
        ASSERT_TRUE(client.connect(port, 10s));
        auto info = replyTo(client, Request("SYSTEM_INFO", 1));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->Code, 1);
        auto login = Request("LOGIN", 2);
        login.SetAsString("UserName", "KOTAR");
        login.SetAsString("Password", "KOTAR");
        login.SetAsString("COMPANY_UUID", "EMP2");
        auto loggedIn = replyTo(client, login);
        ASSERT_TRUE(loggedIn);
        EXPECT_EQ(loggedIn->Code, 1) << loggedIn->GetAsString("ERROR_MSG");
        auto read = replyTo(client, Request("PHONE_KINDS_INFO", 3));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->Code, 1);

        // EMP1's start is in a connect that does not come back now.
        const auto stopAsked = std::chrono::steady_clock::now();
        const auto status = server.stop(15s);
        EXPECT_TRUE(endedWithZero(status)) << describe(status);
        figure(std::string(c.name) + ": stopped after",
               std::chrono::steady_clock::now() - stopAsked);
    }
}

TEST(EarlyStop, ASigtermFromTheProgramsFirstMomentsEndsInOrderWithZero) {
    // Counted from the moment the program holds the stop signals (the
    // launcher's first step, before any library is loaded), and from the
    // start itself, as a service manager or a person stops it: each while
    // the server program's libraries load, it reads its command line and
    // settings, makes its data folder and starts; each on a fresh folder.
    struct Case {
        bool fromBlocked;
        std::chrono::milliseconds delay;
    };
    for (const Case c : {Case{true, 0ms}, Case{true, 20ms}, Case{true, 50ms}, Case{true, 100ms},
                         Case{false, 50ms}, Case{false, 100ms}}) {
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE("SIGTERM " + std::to_string(c.delay.count()) + " ms after " +
                         (c.fromBlocked ? "the program blocked it" : "the start") + ", run " +
                         std::to_string(run));
            TempDir data;
            ListeningServer server(data.path());
            if (c.fromBlocked)
                ASSERT_TRUE(server.waitForBlockedStop(30s)) << "the program never blocked SIGTERM";
            std::this_thread::sleep_for(c.delay);
            const auto status = server.stop(60s);
            EXPECT_TRUE(endedWithZero(status)) << describe(status);
        }
    }
}

}  // namespace
}  // namespace server::app::testing
