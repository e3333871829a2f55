// A company's database server turns silent while the Server runs (a host
// that hangs, a network that drops everything while the connections stay
// up): the company on the Firebird server is reached through a relay the
// test switches silent and back, beside an embedded company. While silent,
// a new LOGIN, a read and a write of the embedded company are answered at
// once; a write of the silent company is answered code 5 within its
// TimeOut; relaying again, the company serves at once; and a stop while
// silent, with a request of that company under way, ends with code 0
// within seconds, the embedded company's committed row kept. With more
// requests of the silent company waiting than the server has workers, the
// embedded company's new LOGIN, read and write are still answered at once.
// The embedded company's free SQL commits at once while the silent one's
// requests wait and time out, round after round, and the server lives on.
// Nor does any other road of the silent company reach the other: reads that
// need its database, disconnects of its logged-in clients, more of its
// requests queued than the whole queue once held; and a stop with its
// requests under way answers each of them before it closes their
// connections. The figures are printed.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/latin1.h"
#include "server/sites/node_exchange.h"
#include "tests/server/fbserver/firebird_server_company.h"
#include "tests/support/silent_relay.h"

namespace server::app::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Generous beside what is measured (tenths of a second): a loaded machine.
constexpr auto kAtOnce = 5s;
constexpr int32_t kTimeOutSeconds = 5;
// Past the TimeOut: the watchdog's look and the answer's way back.
constexpr auto kTimeOutMargin = 4s;
constexpr auto kStopWithin = 10s;

uint16_t FirebirdPortOf(const test_support::FirebirdServer& server) {
    return static_cast<uint16_t>(std::stoi(server.host.substr(server.host.find('/') + 1)));
}

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

protocol::TClientServerMessage LoginTo(const std::string& company, int32_t id) {
    auto login = Request("LOGIN", id);
    login.SetAsString("UserName", "KOTAR");
    login.SetAsString("Password", "KOTAR");
    login.SetAsString("COMPANY_UUID", company);
    return login;
}

// The next message that is not a push nor progress; none within the bound.
std::optional<protocol::TClientServerMessage> AnswerOf(FrameClient& client) {
    for (int skipped = 0; skipped < 200; ++skipped) {
        auto message = client.receive(120s);
        if (!message) return std::nullopt;
        if (message->Code != 0 && message->Code != 999) return message;
    }
    return std::nullopt;
}

class SilentDatabase : public FirebirdServerCompany {
  protected:
    // EMP1 on the Firebird server through the relay, EMP2 embedded in the
    // data folder.
    void prepare(const TempDir& data, uint16_t relayPort) const {
        const std::string host = "127.0.0.1/" + std::to_string(relayPort);
        std::ofstream(data.path() / "Server.INI")
            << "[Companies]\r\nA=EMP1\r\nB=EMP2\r\n[EMP1]\r\nName=Remota\r\nbase="
            << (m_companyFolder / "BASE.fdb").string() << "\r\nip=" << host
            << "\r\nlog=" << (m_companyFolder / "LOG_BASE.fdb").string() << "\r\nlogip=" << host
            << "\r\n[EMP2]\r\nName=Local\r\nbase=" << (data.path() / "BASE2.fdb").string()
            << "\r\nlog=" << (data.path() / "LOG_BASE2.fdb").string() << "\r\n";
        platform::ProgramPaths paths;
        paths.dataFolder = data.path();
        platform::FileSettingsStore settings(paths.settingsFile());
        settings.writeString(platform::kProductSettingsKey, "DbUser", m_server.user);
        settings.writeString(platform::kProductSettingsKey, "DbPassword", m_server.password);
    }

    // The Server's arguments on `data`, listening on `port` of 127.0.0.1.
    static std::vector<std::string> ServerArgs(const TempDir& data, uint16_t port) {
        return {"-DATA=" + data.path().string(), "-PORT=" + std::to_string(port),
                "-LISTEN=127.0.0.1", "-HEADLESS", "-NODISCOVERY"};
    }

    // Both companies serve: EMP1 (its databases made on the Firebird server
    // at its start) and EMP2; each has written a phone kind ("Remota antes",
    // "Local antes"), EMP1 read it back. `remote` and `local` are their
    // clients.
    void BothServe(uint16_t port, std::unique_ptr<FrameClient>& remote,
                   std::unique_ptr<FrameClient>& local) const {
        remote = logIn(port);
        ASSERT_TRUE(remote) << "EMP1 did not start on the Firebird server";
        ASSERT_EQ(AddPhoneKind(*remote, 2, "Remota antes"), 1);
        ASSERT_TRUE(Contains(PhoneKinds(*remote), "Remota antes"));
        local = LoggedIn(port, "EMP2");
        ASSERT_TRUE(local);
        ASSERT_EQ(AddPhoneKind(*local, 2, "Local antes"), 1);
    }

    // The embedded company: SYSTEM_INFO on a new connection, a new LOGIN, a
    // read and a write, each answered at once.
    static void EmbeddedCompanyServesAtOnce(uint16_t port, const std::string& row) {
        {
            FrameClient probe;
            ASSERT_TRUE(probe.connect(port, 30s));
            const auto infoAsked = Clock::now();
            const auto info = Call(probe, Request("SYSTEM_INFO", 1));
            Report("SYSTEM_INFO while the other company is silent", Since(infoAsked));
            EXPECT_EQ(info.Code, 1);
            EXPECT_LT(Since(infoAsked), kAtOnce);
        }
        const auto asked = Clock::now();
        int32_t code = 0;
        auto fresh = LoggedIn(port, "EMP2", &code);
        const auto took = Since(asked);
        Report("LOGIN to the embedded company while the other is silent", took);
        ASSERT_TRUE(fresh) << "code " << code;
        EXPECT_LT(took, kAtOnce);
        const auto readAsked = Clock::now();
        EXPECT_TRUE(Contains(PhoneKinds(*fresh), "Local antes"));
        Report("its read", Since(readAsked));
        EXPECT_LT(Since(readAsked), kAtOnce);
        const auto writeAsked = Clock::now();
        EXPECT_EQ(AddPhoneKind(*fresh, 3, row), 1) << row;
        Report("its write", Since(writeAsked));
        EXPECT_LT(Since(writeAsked), kAtOnce);
    }

    // A new client of the server logged into `company`; none when refused.
    static std::unique_ptr<FrameClient> LoggedIn(uint16_t port, const std::string& company,
                                                 int32_t* code = nullptr) {
        auto client = std::make_unique<FrameClient>();
        if (!client->connect(port, 30s)) return nullptr;
        const int32_t got = Call(*client, LoginTo(company, 1)).Code;
        if (code) *code = got;
        return got == 1 ? std::move(client) : nullptr;
    }
};

TEST_F(SilentDatabase,
       OtherCompaniesServeTheSilentOneAnswersWithinItsTimeOutAndTheStopEndsWithZero) {
    test_support::SilentRelay relay(FirebirdPortOf(m_server));
    TempDir data;
    prepare(data, relay.port());
    const uint16_t port = FreePort();
    ServerProcess server(ServerArgs(data, port));
    std::unique_ptr<FrameClient> remote;
    std::unique_ptr<FrameClient> local;
    ASSERT_NO_FATAL_FAILURE(BothServe(port, remote, local));

    relay.setSilent(true);

    EmbeddedCompanyServesAtOnce(port, "Local durante");

    // The silent company: a write with TimeOut 5 is answered code 5 within
    // it, with the usual text.
    {
        auto write = Request("PHONE_KINDS_ADD", 4, {{"DESCRIPTION", "Remota durante"}});
        write.SetAsInteger("TimeOut", kTimeOutSeconds);
        const auto asked = Clock::now();
        const auto reply = Call(*remote, write);
        const auto took = Since(asked);
        Report("a write of the silent company, TimeOut 5", took);
        EXPECT_EQ(reply.Code, 5) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
                  "Server PHONE_KINDS_ADD error. Can get database connections.");
        EXPECT_LT(took, std::chrono::seconds(kTimeOutSeconds) + kTimeOutMargin);
    }

    // Relaying again: LOGIN and a read of EMP1 at once.
    relay.setSilent(false);
    {
        const auto back = Clock::now();
        int32_t code = 0;
        auto again = LoggedIn(port, "EMP1", &code);
        Report("LOGIN to EMP1 once its server answers again", Since(back));
        ASSERT_TRUE(again) << "code " << code;
        EXPECT_TRUE(Contains(PhoneKinds(*again), "Remota antes"));
        Report("and its read", Since(back));
        EXPECT_LT(Since(back), kAtOnce);
    }

    // Silent again, with a write of EMP1 under way: the stop ends with 0.
    relay.setSilent(true);
    auto pending = Request("PHONE_KINDS_ADD", 5, {{"DESCRIPTION", "Remota en la parada"}});
    pending.SetAsInteger("TimeOut", 60);
    ASSERT_TRUE(remote->send(pending));
    std::this_thread::sleep_for(500ms);
    const auto stopTook = server.terminate(kStopWithin);
    Report("SIGTERM while EMP1's server is silent", stopTook);
    ASSERT_TRUE(stopTook) << "the stop did not end within " << kStopWithin.count() << " s";
    EXPECT_EQ(server.exitCode(), 0);
    // Nothing half-written was reported as done.
    if (auto answer = remote->receive(1s)) {
        EXPECT_NE(answer->Code, 1);
    }
    // What the embedded company committed is there.
    EXPECT_EQ(server::core::testing::queryRows(
                  (data.path() / "BASE2.fdb").string(),
                  "SELECT COUNT(*) FROM PHONE_KINDS WHERE DESCRIPTION = 'Local durante'")
                  .front(),
              "1");
}

// The embedded company's administrator runs free SQL and commits it while
// the other company's server is silent and its requests wait and time out
// on attachments the watchdog gives up: each commit answers at once (it
// reloads what its own company keeps; the silent company reloads on its
// own thread), round after round, without bringing the server down (it
// once freed the silent company's statements past their attachments and
// died by SIGSEGV). Relaying again, the silent company serves again, and
// the stop ends with code 0.
TEST_F(SilentDatabase, FreeSqlOfTheOtherCompanyCommitsAtOnceAndTheServerLivesOn) {
    constexpr int kRounds = 4;
    constexpr int32_t kWaitingTimeOut = 6;
    test_support::SilentRelay relay(FirebirdPortOf(m_server));
    TempDir data;
    prepare(data, relay.port());
    const uint16_t port = FreePort();
    ServerProcess server(ServerArgs(data, port));
    std::unique_ptr<FrameClient> remote;
    std::unique_ptr<FrameClient> local;
    ASSERT_NO_FATAL_FAILURE(BothServe(port, remote, local));
    ASSERT_EQ(AddPhoneKind(*local, 3, "Libre 0"), 1);

    relay.setSilent(true);
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The silent company's writes wait on its server.
        for (int i = 0; i < 3; ++i) {
            auto write = Request("PHONE_KINDS_ADD", 100 + i,
                                 {{"DESCRIPTION", "Remota en espera " + std::to_string(round) +
                                                      "." + std::to_string(i)}});
            write.SetAsInteger("TimeOut", kWaitingTimeOut);
            ASSERT_TRUE(remote->send(write));
        }
        std::this_thread::sleep_for(500ms);

        const auto asked = Clock::now();
        auto exec = Call(
            *local, Request("SQL_EXEC", 900,
                            {{"TRANSACTION_UUID", "T"},
                             {"SQL", "UPDATE PHONE_KINDS SET DESCRIPTION = 'Libre " +
                                         std::to_string(round) + "' WHERE DESCRIPTION = 'Libre " +
                                         std::to_string(round - 1) + "'"}}));
        ASSERT_EQ(exec.Code, 1) << exec.GetAsString("ERROR_MSG");
        EXPECT_EQ(exec.GetAsInteger("ROWS_AFFECTED"), 1);
        const auto commitAsked = Clock::now();
        auto commit = Call(*local, Request("SQL_COMMIT", 901, {{"TRANSACTION_UUID", "T"}}));
        const auto commitTook = Since(commitAsked);
        Report("free SQL commit of the embedded company while the other is silent", commitTook);
        Report("its SQL_EXEC and SQL_COMMIT together", Since(asked));
        ASSERT_EQ(commit.Code, 1) << commit.GetAsString("ERROR_MSG");
        EXPECT_LT(commitTook, kAtOnce);
        // Read back through the company, whose kept replies the commit dropped.
        EXPECT_TRUE(Contains(PhoneKinds(*local), "Libre " + std::to_string(round)));

        // The silent company's requests time out (their attachments given
        // up), while the server lives on.
        int answered = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(kWaitingTimeOut) + 20s;
        while (answered < 3 && Clock::now() < deadline) {
            auto message = remote->receive(1s);
            if (message && message->Code != 0 && message->Code != 999) {
                EXPECT_NE(message->Code, 1);
                ++answered;
            }
        }
        EXPECT_EQ(answered, 3);
        ASSERT_TRUE(server.running()) << "the server ended during the round";
    }
    EmbeddedCompanyServesAtOnce(port, "Local tras el SQL libre");
    ASSERT_TRUE(server.running());

    // Relaying again: the silent company serves again.
    relay.setSilent(false);
    std::unique_ptr<FrameClient> again;
    int32_t code = 0;
    const auto back = Clock::now();
    for (int attempt = 0; attempt < 30 && !again; ++attempt) {
        again = LoggedIn(port, "EMP1", &code);
        if (!again) std::this_thread::sleep_for(1s);
    }
    Report("EMP1 served again after the free SQL rounds", Since(back));
    ASSERT_TRUE(again) << "code " << code;
    EXPECT_TRUE(Contains(PhoneKinds(*again), "Remota antes"));

    const auto stopTook = server.terminate(kStopWithin);
    ASSERT_TRUE(stopTook) << "the stop did not end within " << kStopWithin.count() << " s";
    EXPECT_EQ(server.exitCode(), 0);
}

// Before login, while EMP1's server is silent (EMP1 first in the INI, both
// companies with a node of their own): a node's hello on the node port for
// a link of EMP2 is answered at once, and its login with the link's secret
// too (the link's company is looked for in every company at once; before,
// EMP1's links were read first and the hello waited for that read's bound,
// 5 s); and sixteen LOGINs into EMP1 waiting from one address leave that
// address's LOGIN into EMP2 to be answered at once (before, it waited
// unread until one of the sixteen was given up). Relaying again, EMP1
// serves, and the stop ends with 0.
TEST_F(SilentDatabase, BeforeLoginTheSilentCompanyHoldsNoHelloNorPlaceOfTheOther) {
    constexpr auto kHelloAtOnce = 2s;
    constexpr int kPlacesPerAddress = 16;
    const std::string link = "ENLACE-LOCAL";
    const std::string caller = "NODO-LLAMA";
    const std::string secret = "Clave del enlace";
    test_support::SilentRelay relay(FirebirdPortOf(m_server));
    TempDir data;
    prepare(data, relay.port());
    {
        std::ifstream in(data.path() / "Server.INI", std::ios::binary);
        std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const auto& [section, node] :
             {std::pair<std::string, std::string>{"EMP1", "NODO-REMOTO"}, {"EMP2", "NODO-LOCAL"}}) {
            const std::string header = "[" + section + "]\r\n";
            ini.replace(ini.find(header), header.size(), header + "NODE_UUID=" + node + "\r\n");
        }
        std::ofstream(data.path() / "Server.INI", std::ios::binary) << ini;
    }
    const uint16_t port = FreePort();
    ServerProcess server(ServerArgs(data, port));
    std::unique_ptr<FrameClient> remote;
    std::unique_ptr<FrameClient> local;
    ASSERT_NO_FATAL_FAILURE(BothServe(port, remote, local));
    {
        auto add = Request("NODES_LINKS_ADD", 2,
                           {{"UUID", link},
                            {"SERVER_NODE_UUID", "NODO-LOCAL"},
                            {"CLIENT_NODE_UUID", caller},
                            {"SERVER_NETWORK_NAME", "127.0.0.1:" + std::to_string(port + 1)},
                            {"CONNECTION_PASSWORD", secret}});
        add.SetAsInteger("MODE", 2);
        add.SetAsInteger("AUTOCONNECT_MINUTES", 0);
        const auto reply = Call(*local, add);
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }

    relay.setSilent(true);

    // The node's hello and its login, each at once.
    FrameClient node;
    ASSERT_TRUE(node.connect(static_cast<uint16_t>(port + 1), 30s));
    auto asked = Clock::now();
    const auto hello =
        Call(node, Request("SERVERLOGIN", 3, {{"NODE_UUID", caller}, {"LINK_UUID", link}}));
    Report("a node's hello for a link of EMP2 while EMP1 is silent", Since(asked));
    ASSERT_EQ(hello.Code, 1) << hello.GetAsString("ERROR_MSG");
    EXPECT_LT(Since(asked), kHelloAtOnce);
    asked = Clock::now();
    const auto welcome = Call(
        node, Request("SERVERLOGIN", 4,
                      {{"NODE_UUID", caller},
                       {"LINK_UUID", link},
                       {"PROOF", server::sites::linkProof(
                                     secret, 'C', hello.GetAsString("CHALLENGE"), caller, link)},
                       {"CLIENT_CHALLENGE", "abc"}}));
    Report("and its login with the link's secret", Since(asked));
    EXPECT_EQ(welcome.Code, 1) << welcome.GetAsString("ERROR_MSG");
    EXPECT_EQ(welcome.GetAsString("NODE_UUID"), "NODO-LOCAL");
    EXPECT_LT(Since(asked), kHelloAtOnce);

    // Sixteen LOGINs into EMP1 from this address wait for its answer; the
    // address's LOGIN into EMP2 is answered at once all the same.
    std::vector<std::unique_ptr<FrameClient>> waiting;
    for (int i = 0; i < kPlacesPerAddress; ++i) {
        waiting.push_back(std::make_unique<FrameClient>());
        ASSERT_TRUE(waiting.back()->connect(port, 30s));
        auto login = LoginTo("EMP1", 1);
        login.SetAsInteger("TimeOut", 60);
        ASSERT_TRUE(waiting.back()->send(login));
    }
    std::this_thread::sleep_for(1s);  // read, and waiting for EMP1
    EmbeddedCompanyServesAtOnce(port, "Local junto a los ingresos");
    for (const auto& login : waiting) EXPECT_FALSE(login->receive(10ms));

    // Relaying again: EMP1 serves.
    relay.setSilent(false);
    {
        const auto back = Clock::now();
        auto again = LoggedIn(port, "EMP1");
        Report("LOGIN to EMP1 once its server answers again", Since(back));
        ASSERT_TRUE(again);
        EXPECT_TRUE(Contains(PhoneKinds(*again), "Remota antes"));
    }
    const auto stopTook = server.terminate(kStopWithin);
    ASSERT_TRUE(stopTook) << "the stop did not end within " << kStopWithin.count() << " s";
    EXPECT_EQ(server.exitCode(), 0);
}

// Two LOGINs of the silent company (more than the password checks that run
// at once with four workers) and twice as many of its writes as the server
// has workers (four, from Conn.INI), each waiting up to its TimeOut of
// 30 s: the embedded company still finds a worker for its LOGIN and its
// write.
TEST_F(SilentDatabase, RequestsOfTheSilentCompanyPastTheWorkerLimitHoldNoWorkerOfTheOther) {
    constexpr int kWorkers = 4;
    test_support::SilentRelay relay(FirebirdPortOf(m_server));
    TempDir data;
    prepare(data, relay.port());
    std::ofstream(data.path() / "Conn.INI")
        << "[Connection]\r\nMaxProcesess=" << kWorkers << "\r\n";
    const uint16_t port = FreePort();
    ServerProcess server(ServerArgs(data, port));
    std::unique_ptr<FrameClient> remote;
    std::unique_ptr<FrameClient> local;
    ASSERT_NO_FATAL_FAILURE(BothServe(port, remote, local));

    relay.setSilent(true);
    std::vector<std::unique_ptr<FrameClient>> silentLogins;
    for (int i = 0; i < 2; ++i) {
        silentLogins.push_back(std::make_unique<FrameClient>());
        ASSERT_TRUE(silentLogins.back()->connect(port, 30s));
        auto login = LoginTo("EMP1", 1);
        login.SetAsInteger("TimeOut", 30);
        ASSERT_TRUE(silentLogins.back()->send(login));
    }
    for (int i = 0; i < 2 * kWorkers; ++i) {
        auto write = Request("PHONE_KINDS_ADD", 100 + i,
                             {{"DESCRIPTION", "Remota en espera " + std::to_string(i)}});
        write.SetAsInteger("TimeOut", 30);
        ASSERT_TRUE(remote->send(write));
    }
    std::this_thread::sleep_for(1s);  // they have taken what workers they may

    EmbeddedCompanyServesAtOnce(port, "Local tras la espera");
    // Still waiting for the silent server: none was answered meanwhile.
    for (const auto& login : silentLogins) EXPECT_FALSE(login->receive(10ms));
    for (int frame = 0; frame < 20; ++frame) {
        auto message = remote->receive(100ms);
        if (!message) break;
        EXPECT_TRUE(message->Code == 0 || message->Code == 999)
            << "request " << message->GetAsInteger("RequestID") << " answered " << message->Code;
    }

    const auto stopTook = server.terminate(kStopWithin);
    ASSERT_TRUE(stopTook) << "the stop did not end within " << kStopWithin.count() << " s";
    EXPECT_EQ(server.exitCode(), 0);
}

// Every road by which the silent company's work could still hold the
// other company, one after the other: four reads of EMP1 that need its
// database (its kept list of address kinds dropped by a write; TimeOut
// 30), twelve disconnects of EMP1's logged-in clients, and more EMP1
// requests queued than the whole queue held (10,000 for all companies):
// after each, the embedded company's SYSTEM_INFO, LOGIN, read and write are
// answered at once. Relaying again, EMP1 serves. Silent again, with EMP1's
// writes running and waiting and a LOGIN of it under way, the stop ends
// with 0 and every one of them was answered before its connection closed.
TEST_F(SilentDatabase, NoRoadOfTheSilentCompanyHoldsTheOtherAndTheStopAnswersAllUnderWay) {
    constexpr int kReaders = 4;
    constexpr int kLeavers = 12;
    constexpr int kFlood = 10400;
    test_support::SilentRelay relay(FirebirdPortOf(m_server));
    TempDir data;
    prepare(data, relay.port());
    const uint16_t port = FreePort();
    ServerProcess server(ServerArgs(data, port));
    std::unique_ptr<FrameClient> remote;
    std::unique_ptr<FrameClient> local;
    ASSERT_NO_FATAL_FAILURE(BothServe(port, remote, local));
    std::vector<std::unique_ptr<FrameClient>> readers;
    std::vector<std::unique_ptr<FrameClient>> leavers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(LoggedIn(port, "EMP1"));
        ASSERT_TRUE(readers.back());
    }
    for (int i = 0; i < kLeavers; ++i) {
        leavers.push_back(LoggedIn(port, "EMP1"));
        ASSERT_TRUE(leavers.back());
    }
    auto flooder = LoggedIn(port, "EMP1");
    ASSERT_TRUE(flooder);
    // The address kinds read (and kept), then changed by the readers at
    // once (so EMP1's pool holds an idle attachment for each of them): the
    // next read of them needs the database.
    ASSERT_EQ(Call(*remote, Request("ADDRESS_KINDS_INFO", 3)).Code, 1);
    for (int i = 0; i < kReaders; ++i) {
        ASSERT_TRUE(readers[i]->send(
            Request("ADDRESS_KINDS_ADD", 4, {{"DESCRIPTION", "Remota " + std::to_string(i)}})));
    }
    for (const auto& reader : readers) {
        int32_t code = 0;
        for (int frame = 0; frame < 50 && (code == 0 || code == 999); ++frame) {
            auto message = reader->receive(30s);
            if (!message) break;
            code = message->Code;
        }
        ASSERT_EQ(code, 1);
    }

    relay.setSilent(true);

    // Reads that wait for the silent database, one a connection.
    for (const auto& reader : readers) {
        auto read = Request("ADDRESS_KINDS_INFO", 10);
        read.SetAsInteger("TimeOut", 30);
        ASSERT_TRUE(reader->send(read));
    }
    std::this_thread::sleep_for(1s);
    EmbeddedCompanyServesAtOnce(port, "Local tras las lecturas");

    // Logged-in clients that go: each one's LOGOUT waits for the database.
    leavers.clear();
    std::this_thread::sleep_for(1s);
    EmbeddedCompanyServesAtOnce(port, "Local tras las desconexiones");

    // More requests than the queue held for all companies: those past the
    // silent company's part are answered busy at once, and the other
    // company's requests still find their places.
    for (int i = 0; i < kFlood; ++i) {
        auto read = Request("ADDRESS_KINDS_INFO", 1000 + i);
        read.SetAsInteger("TimeOut", 60);  // those running hold their workers meanwhile
        ASSERT_TRUE(flooder->send(read)) << "request " << i;
    }
    int floodAnswered = 0;
    int floodBusy = 0;
    const auto readAnswers = [&](int until, std::chrono::seconds within) {
        const auto deadline = Clock::now() + within;
        while (floodAnswered < until && Clock::now() < deadline) {
            auto message = flooder->receive(1s);
            if (!message || message->Code == 0 || message->Code == 999) continue;
            ++floodAnswered;
            if (message->Code == 5) ++floodBusy;
        }
    };
    // The silent company keeps three quarters of the places at most.
    readAnswers(kFlood - 7500 - 15, 60s);
    std::cout << "[ figure   ] requests of the silent company answered busy: " << floodBusy
              << " of " << kFlood << std::endl;
    EXPECT_GE(floodBusy, kFlood - 7500 - 15);
    EmbeddedCompanyServesAtOnce(port, "Local tras la cola llena");

    // Relaying again: every request of EMP1 answered, and EMP1 serves.
    relay.setSilent(false);
    readAnswers(kFlood, 120s);
    EXPECT_EQ(floodAnswered, kFlood);
    for (const auto& reader : readers) {
        std::optional<protocol::TClientServerMessage> answer;
        for (int frame = 0; frame < 50 && !answer; ++frame) {
            auto message = reader->receive(60s);
            if (!message) break;
            if (message->Code != 0 && message->Code != 999) answer = std::move(message);
        }
        ASSERT_TRUE(answer) << "a read of the silent company was never answered";
        EXPECT_TRUE(answer->Code == 1 || answer->Code == 5) << answer->Code;
    }
    {
        const auto back = Clock::now();
        auto again = LoggedIn(port, "EMP1");
        ASSERT_TRUE(again);
        EXPECT_TRUE(Contains(PhoneKinds(*again), "Remota antes"));
        Report("LOGIN and a read of EMP1 once its server answers again", Since(back));
    }

    // Silent again: more writes of EMP1 than its part of the workers (15 of
    // 20 run, the rest wait) and a LOGIN of it under way; the stop answers
    // each one before it closes its connection.
    relay.setSilent(true);
    constexpr int kWrites = 20;
    for (int i = 0; i < kWrites; ++i) {
        auto write = Request("PHONE_KINDS_ADD", 200 + i,
                             {{"DESCRIPTION", "Remota en la parada " + std::to_string(i)}});
        write.SetAsInteger("TimeOut", 60);
        ASSERT_TRUE(remote->send(write));
    }
    FrameClient logging;
    ASSERT_TRUE(logging.connect(port, 30s));
    auto login = LoginTo("EMP1", 7);
    login.SetAsInteger("TimeOut", 60);
    ASSERT_TRUE(logging.send(login));
    std::this_thread::sleep_for(1s);
    const auto stopTook = server.terminate(kStopWithin);
    Report("SIGTERM with EMP1 silent and its requests under way", stopTook);
    ASSERT_TRUE(stopTook) << "the stop did not end within " << kStopWithin.count() << " s";
    EXPECT_EQ(server.exitCode(), 0);
    std::map<int32_t, int32_t> answered;
    for (int frame = 0; frame < 10 * kWrites; ++frame) {
        auto message = remote->receive(5s);
        if (!message) break;
        if (message->Code != 0 && message->Code != 999)
            answered[message->GetAsInteger("RequestID")] = message->Code;
    }
    for (int i = 0; i < kWrites; ++i) {
        const auto found = answered.find(200 + i);
        if (found == answered.end()) {
            ADD_FAILURE() << "write " << i << " closed unanswered";
            continue;
        }
        // Never reported as done: no answer came from the database.
        EXPECT_TRUE(found->second == 5 || found->second == 4)
            << "write " << i << " answered " << found->second;
    }
    std::optional<protocol::TClientServerMessage> loginAnswer;
    for (int frame = 0; frame < 10 && !loginAnswer; ++frame) {
        auto message = logging.receive(5s);
        if (!message) break;
        if (message->Code != 0 && message->Code != 999) loginAnswer = std::move(message);
    }
    ASSERT_TRUE(loginAnswer) << "the LOGIN under way closed unanswered";
    EXPECT_NE(loginAnswer->Code, 1);
}

// The scheduler reads the first company's task table every 5 s; with that
// company's server silent each read waits up to DbConnectTimeout (15 s).
// Meanwhile the other company's task commands and its link commands (whose
// automatic connection is a task) are answered at once (before, each
// waited for the read under way: 12 to 13 s).
TEST_F(SilentDatabase, TaskAndLinkCommandsOfTheOtherCompanyWaitForNoReadOfTheSilentOne) {
    test_support::SilentRelay relay(FirebirdPortOf(m_server));
    TempDir data;
    prepare(data, relay.port());
    const uint16_t port = FreePort();
    ServerProcess server(ServerArgs(data, port));
    std::unique_ptr<FrameClient> remote;
    std::unique_ptr<FrameClient> local;
    ASSERT_NO_FATAL_FAILURE(BothServe(port, remote, local));

    relay.setSilent(true);
    // Past a refresh: the scheduler's read of EMP1's table is under way.
    std::this_thread::sleep_for(6s);
    const std::string link = "ENLACE-TAREA";
    auto linkRequest = [&](const std::string& command, int32_t id) {
        auto request = Request(command, id,
                               {{"UUID", link},
                                {"SERVER_NODE_UUID", "NODO-A"},
                                {"CLIENT_NODE_UUID", "NODO-B"},
                                {"SERVER_NETWORK_NAME", "127.0.0.1:1"},
                                {"CONNECTION_PASSWORD", "Clave del enlace"}});
        request.SetAsInteger("MODE", 2);
        request.SetAsInteger("AUTOCONNECT_MINUTES", 30);
        return request;
    };
    const std::pair<const char*, std::function<protocol::TClientServerMessage()>> commands[] = {
        {"SYSTEM_CRON_ADD",
         [] {
             return PeriodicTask("TAREA-LOCAL",
                                 protocol::DateTime::fromMilliseconds(
                                     protocol::DateTime::now().milliseconds() + 24 * 3600 * 1000),
                                 "Tarea local", 3600);
         }},
        {"NODES_LINKS_ADD", [&] { return linkRequest("NODES_LINKS_ADD", 41); }},
        {"NODES_LINKS_UPDATE", [&] { return linkRequest("NODES_LINKS_UPDATE", 42); }},
        {"NODES_LINKS_DELETE",
         [&] {
             return Request("NODES_LINKS_DELETE", 43, {{"UUID", link}});
         }},
        {"SYSTEM_CRON_DELETE",
         [] {
             return Request("SYSTEM_CRON_DELETE", 44, {{"UUID", "TAREA-LOCAL"}});
         }},
    };
    for (const auto& [name, make] : commands) {
        SCOPED_TRACE(name);
        const auto asked = Clock::now();
        const auto reply = Call(*local, make());
        Report(std::string(name) + " of EMP2 while EMP1's task table is being read", Since(asked));
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_LT(Since(asked), kAtOnce);
    }
    ASSERT_TRUE(server.running());

    relay.setSilent(false);
    const auto stopTook = server.terminate(kStopWithin);
    ASSERT_TRUE(stopTook) << "the stop did not end within " << kStopWithin.count() << " s";
    EXPECT_EQ(server.exitCode(), 0);
}

// A support host that lets the account in and then answers nothing: EMP1's
// backup has made its archive and waits there to send it (up to the FTP
// reply's bound, a minute). Meanwhile EMP2's backup, and another backup of
// EMP1 itself, are made in their own time (before, both waited for the
// upload: 130.9 s measured). A second backup of a company while its first
// is still copying is answered at once that one is under way. Once the
// host goes, EMP1's backup is answered that its archive could not be sent.
TEST_F(SilentDatabase, BackupsAreHeldByNeitherAnotherCompanysNorTheirOwnSlowUpload) {
    const int support = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(support, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(support, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(support, 8), 0);
    ASSERT_EQ(::getsockname(support, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The host takes the upload's connection, greets, lets the account in,
    // and then answers nothing more until the test closes it (the upload
    // waits for a reply up to a minute).
    struct SlowHost {
        int listener;
        int taken = -1;  // the acceptor's, then the test's once it ended
        std::atomic<bool> stop{false};
        std::thread acceptor;
        explicit SlowHost(int fd) : listener(fd) {
            acceptor = std::thread([this] { serve(); });
        }
        // Whether a line came within the bound (the rest of the read kept).
        bool readLine(std::string& buffer, std::string& line) {
            const auto until = Clock::now() + 60s;
            while (!stop.load() && Clock::now() < until) {
                const auto end = buffer.find("\r\n");
                if (end != std::string::npos) {
                    line = buffer.substr(0, end);
                    buffer.erase(0, end + 2);
                    return true;
                }
                pollfd wait{taken, POLLIN, 0};
                if (::poll(&wait, 1, 50) <= 0) continue;
                char chunk[512];
                const ssize_t got = ::read(taken, chunk, sizeof chunk);
                if (got <= 0) return false;
                buffer.append(chunk, static_cast<size_t>(got));
            }
            return false;
        }
        void say(const std::string& text) const {
            (void)!::send(taken, text.data(), text.size(), MSG_NOSIGNAL);
        }
        void serve() {
            const auto until = Clock::now() + 300s;
            while (!stop.load() && taken < 0 && Clock::now() < until) {
                pollfd wait{listener, POLLIN, 0};
                if (::poll(&wait, 1, 50) > 0)
                    taken = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            }
            if (taken < 0) return;
            say("220 Soporte\r\n");
            std::string buffer;
            std::string line;
            if (!readLine(buffer, line)) return;  // USER
            say("331 Clave\r\n");
            if (!readLine(buffer, line)) return;  // PASS
            say("230 Dentro\r\n");
        }
        void close() {
            stop.store(true);
            if (acceptor.joinable()) acceptor.join();
            if (taken >= 0) ::close(taken);
            if (listener >= 0) ::close(listener);
            taken = listener = -1;
        }
        ~SlowHost() { close(); }
    } supportHost(support);
    test_support::SilentRelay relay(FirebirdPortOf(m_server));
    TempDir data;
    prepare(data, relay.port());
    {
        platform::ProgramPaths paths;
        paths.dataFolder = data.path();
        platform::FileSettingsStore settings(paths.settingsFile());
        settings.writeString(platform::kProductSettingsKey, "SupportHost",
                             "127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
        settings.writeString(platform::kProductSettingsKey, "SupportUser", "soporte");
        settings.writeString(platform::kProductSettingsKey, "SupportPassword", "Clave9Soporte");
    }
    const uint16_t port = FreePort();
    ServerProcess server(ServerArgs(data, port));
    std::unique_ptr<FrameClient> remote;
    std::unique_ptr<FrameClient> local;
    ASSERT_NO_FATAL_FAILURE(BothServe(port, remote, local));
    auto backup = [](int32_t id, bool sendSupport) {
        auto request = Request("SYSTEM_BACKUP", id);
        request.SetAsBoolean("NO_LOG", true);
        request.SetAsBoolean("SEND_SUPPORT", sendSupport);
        return request;
    };

    auto asked = Clock::now();
    auto reply = Call(*local, backup(60, false));
    const auto alone = Since(asked);
    Report("EMP2's backup alone", alone);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");

    // EMP1's backup, up to its upload.
    ASSERT_TRUE(remote->send(backup(61, true)));
    bool sending = false;
    std::optional<protocol::TClientServerMessage> remoteAnswer;
    for (int i = 0; i < 200 && !sending && !remoteAnswer; ++i) {
        auto message = remote->receive(120s);
        if (!message) break;
        if (message->Code == 999)
            sending = message->GetAsString("StatusText") == "Enviando...";
        else if (message->Code != 0)
            remoteAnswer = std::move(message);
    }
    ASSERT_TRUE(sending) << (remoteAnswer ? remoteAnswer->GetAsString("ERROR_MSG") : "no answer");
    const auto uploadStarted = Clock::now();

    // The upload waits: EMP2's backup and another of EMP1, each in its own
    // time, well before the upload's bound.
    constexpr auto kOwnTime = 30s;
    asked = Clock::now();
    reply = Call(*local, backup(62, false));
    Report("EMP2's backup while EMP1's upload waits for the support host", Since(asked));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_LT(Since(asked), kOwnTime);
    {
        auto again = logIn(port);
        ASSERT_TRUE(again);
        asked = Clock::now();
        reply = Call(*again, backup(63, false));
        Report("another backup of EMP1 while its upload waits", Since(asked));
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_LT(Since(asked), kOwnTime);

        // While one backup of EMP1 verifies its copies, a second waits for
        // it up to its own TimeOut (1 s here): then it is answered that one
        // is under way, unless the first ended meanwhile and it was made.
        ASSERT_TRUE(again->send(backup(64, false)));
        bool verifying = false;
        for (int i = 0; i < 200 && !verifying; ++i) {
            auto message = again->receive(120s);
            ASSERT_TRUE(message) << "no progress of the backup under way";
            ASSERT_EQ(message->Code == 0 || message->Code == 999, true)
                << message->GetAsString("ERROR_MSG");
            verifying = message->GetAsString("StatusText") == "Verificando...";
        }
        auto third = logIn(port);
        ASSERT_TRUE(third);
        asked = Clock::now();
        auto waiting = backup(65, false);
        waiting.SetAsInteger("TimeOut", 1);
        reply = Call(*third, waiting);
        Report("a backup of EMP1 while another of EMP1 verifies", Since(asked));
        if (reply.Code != 1) {
            EXPECT_EQ(reply.Code, 4);
            const std::string underWay = protocol::utf8ToLatin1(
                "Ya se está haciendo un backup de la base de datos de esta empresa. Vuelva a "
                "intentarlo más tarde.");
            const std::string text = reply.GetAsString("ERROR_MSG");
            EXPECT_TRUE(text.size() >= underWay.size() &&
                        text.substr(text.size() - underWay.size()) == underWay)
                << text;
            EXPECT_LT(Since(asked), kAtOnce + 1s);
        }
        const auto first = AnswerOf(*again);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->Code, 1) << first->GetAsString("ERROR_MSG");
    }
    // Nothing of this came after EMP1's upload; then the host goes, and EMP1
    // is told its archive did not reach it.
    Report("all that while EMP1's upload waited", Since(uploadStarted));
    if (Since(uploadStarted) < 50s) {  // the FTP reply's bound (60 s) not reached yet
        auto early = remote->receive(100ms);
        EXPECT_FALSE(early && early->Code != 0 && early->Code != 999)
            << "EMP1's backup answered before its upload could end";
    }
    const auto hostGone = Clock::now();
    supportHost.close();
    remoteAnswer = AnswerOf(*remote);
    Report("EMP1's backup answered after the support host went", Since(hostGone));
    ASSERT_TRUE(remoteAnswer);
    EXPECT_EQ(remoteAnswer->Code, 4);
    EXPECT_NE(remoteAnswer->GetAsString("ERROR_MSG").find("servidor de soporte"), std::string::npos)
        << remoteAnswer->GetAsString("ERROR_MSG");
    // Every archive made is in its company's folder.
    EXPECT_TRUE(std::filesystem::exists(data.path() / "Backup" / "EMP1" / "backup03.vrk"));
    EXPECT_TRUE(std::filesystem::exists(data.path() / "Backup" / "EMP2" / "backup02.vrk"));

    const auto stopTook = server.terminate(kStopWithin);
    ASSERT_TRUE(stopTook) << "the stop did not end within " << kStopWithin.count() << " s";
    EXPECT_EQ(server.exitCode(), 0);
}

}  // namespace
}  // namespace server::app::testing
