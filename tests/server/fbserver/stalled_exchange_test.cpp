// Site A on the Firebird server, reached through a relay the test switches
// silent (a database server that hangs), and site B on files of its own
// installed from A's package (link A<-B). B's changes travel to A, B
// pushing them or A pulling them, while A's database server stays silent
// for 8 s in the middle of the exchange:
// - past the exchange's bound (TimeOut 2): the exchange is answered with an
//   error (a success only if it brought everything), never as a success
//   with a change refused; once the server answers again a few exchanges
//   bring every change to A once, journaled once, nothing among A's pending
//   messages;
// - within it (TimeOut 240, as the client's window asks): the silence only
//   delays the exchange, which ends with every change and none refused.
// And one replay of an exchange, in this process, during such a silence:
// it waits as long as its exchange allows, a new attachment's connect too.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ascii.h"
#include "protocol/identifiers.h"
#include "protocol/latin1.h"
#include "server/core/db/call_bound.h"
#include "tests/server/fbserver/firebird_server_company.h"
#include "tests/server/sites/site_processes.h"
#include "tests/support/journal_replay_company.h"
#include "tests/support/silent_relay.h"

namespace server::app::testing {
namespace {

namespace st = server::sites::site_testing;

constexpr int kChanges = 300;
constexpr auto kSilence = 8s;
constexpr const char* kPrefix = "Desde B ";

struct StallCase {
    const char* name;
    bool pull;          // A pulls from B; else B pushes to A
    int timeOut;        // the exchange's TimeOut, seconds
    bool pastTheBound;  // the silence lasts longer than the bound
};

void PrintTo(const StallCase& stall, std::ostream* out) {
    *out << stall.name;
}

// Site A on the Firebird server (at `host`: a relay, or the server itself
// when empty) with the network's rows, and site B installed from A's
// package, started. Call it through ASSERT_NO_FATAL_FAILURE.
class SitesOnTheServer : public FirebirdServerCompany {
  protected:
    void StartSites(Node& a, st::SiteFolder& folderB, std::unique_ptr<st::Site>& b,
                    const std::string& host = {}) {
        prepareNode(a.folder, host);
        std::ofstream(a.folder.path() / "Server.INI", std::ios::app) << "NODE_UUID=NODE-A\r\n";
        a.port = st::FreePort();
        a.server = startNode(a.folder, a.port);
        a.client = logIn(a.port);
        ASSERT_TRUE(a.client) << "A did not serve on the Firebird server";
        std::vector<std::string> branches;
        for (const char* name : {"Casa Central", "Sucursal Sur"}) {
            auto reply = Call(*a.client, Request("BRANCHES_ADD", 10, {{"NAME", name}}));
            ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
            branches.push_back(reply.GetAsString("UUID"));
        }
        std::vector<protocol::TClientServerMessage> network;
        network.push_back(st::nodeRequest("NODES_ADD", "NODE-A", branches[0], "Nodo Central", 1));
        network.push_back(st::nodeRequest("NODES_ADD", "NODE-B", branches[1], "Nodo Sur", 0));
        network.push_back(
            st::linkRequest("NODES_LINKS_ADD", static_cast<uint16_t>(a.port + 1), st::kSecret, 0));
        for (protocol::TClientServerMessage& change : network) {
            auto reply = Call(*a.client, change);
            ASSERT_EQ(reply.Code, 1)
                << change.GetAsString("Server") << ": " << reply.GetAsString("ERROR_MSG");
        }
        {
            auto package =
                Call(*a.client, Request("SYSTEM_CREATE_DB", 20, {{"NODE_UUID", "NODE-B"}}), 100000);
            ASSERT_TRUE(st::installPackage(package, "NODE-B", folderB));
        }
        b = std::make_unique<st::Site>(folderB, st::FreePort());
        ASSERT_TRUE(b->start());
    }

    // B pushes its journal to A (and pulls A's) with the exchange's TimeOut.
    static st::Counters Push(Node& a, st::Site& b, int timeOut) {
        auto request =
            st::request("REMOTE_CONECTION_DO_CONNECT_ONDEMAND",
                        {{"REMOTE_NODE_UUID", "NODE-A"},
                         {"REMOTE_NODE_URL", "127.0.0.1:" + std::to_string(a.port + 1)}});
        request.SetAsInteger("REMOTE_NODE_TYPE", 1);
        request.SetAsInteger("LOCAL_NODE_TYPE", 0);
        request.SetAsInteger("TimeOut", timeOut);
        return st::countersOf(b.call(std::move(request), 600s));
    }
};

class StalledExchange : public SitesOnTheServer, public ::testing::WithParamInterface<StallCase> {
  protected:
    // The exchange of the case: A with B (pulling) or B with A (pushing).
    st::Counters Exchange(Node& a, st::Site& b, int timeOut) {
        const bool pull = GetParam().pull;
        auto request = st::request(
            "REMOTE_CONECTION_DO_CONNECT_ONDEMAND",
            {{"REMOTE_NODE_UUID", pull ? "NODE-B" : "NODE-A"},
             {"REMOTE_NODE_URL", "127.0.0.1:" + std::to_string(pull ? b.nodePort() : a.port + 1)}});
        request.SetAsInteger("REMOTE_NODE_TYPE", 1);
        request.SetAsInteger("LOCAL_NODE_TYPE", 0);
        request.SetAsInteger("TimeOut", timeOut);
        // Progress, and the pushes of the replays, come before the reply.
        if (pull) return st::countersOf(Call(*a.client, request, 1000000));
        return st::countersOf(b.call(std::move(request), 600s));
    }

    // Total and distinct rows of B's phone kinds stored at A.
    std::string KindsAtA() const {
        return queryMain(
            "SELECT COUNT(*) || '|' || COUNT(DISTINCT DESCRIPTION) FROM PHONE_KINDS WHERE "
            "DESCRIPTION STARTING WITH '" +
            std::string(kPrefix) + "'");
    }
    int CountAtA() const {
        const std::string both = KindsAtA();
        return std::atoi(both.substr(0, both.find('|')).c_str());
    }
};

TEST_P(StalledExchange, ASilenceOfTheDatabaseIsNoRefusalAndTheChangesArriveOnceLater) {
    const StallCase& stall = GetParam();
    const uint16_t firebirdPort =
        static_cast<uint16_t>(std::stoi(m_server.host.substr(m_server.host.find('/') + 1)));
    test_support::SilentRelay relay(firebirdPort);

    // --- A through the relay, the network, and B installed from A's package.
    Node a;
    st::SiteFolder folderB;
    std::unique_ptr<st::Site> started;
    ASSERT_NO_FATAL_FAILURE(
        StartSites(a, folderB, started, "127.0.0.1/" + std::to_string(relay.port())));
    st::Site& b = *started;
    for (int i = 0; i < kChanges; ++i) {
        auto reply =
            b.call(st::request("PHONE_KINDS_ADD", {{"DESCRIPTION", kPrefix + std::to_string(i)}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }

    // --- The exchange; A's database server goes silent once a few changes
    // have reached A, for kSilence, and answers again.
    auto running = std::async(std::launch::async, [&] { return Exchange(a, b, stall.timeOut); });
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    for (int seen = 0, last = -1; std::chrono::steady_clock::now() < deadline &&
                                  running.wait_for(20ms) != std::future_status::ready;) {
        last = seen;
        seen = CountAtA();
        if (seen >= 20 && seen > last) break;
    }
    const int beforeSilence = CountAtA();
    ASSERT_GE(beforeSilence, 20) << "the exchange did not start";
    ASSERT_LT(beforeSilence, kChanges) << "the exchange ended before the silence";
    relay.setSilent(true);
    std::this_thread::sleep_for(kSilence);
    const int endOfSilence = CountAtA();
    relay.setSilent(false);
    ASSERT_EQ(running.wait_for(5min), std::future_status::ready) << "the exchange did not end";
    const st::Counters during = running.get();
    std::cout << "[ figure   ] " << stall.name << ": " << beforeSilence << " at A when silent, "
              << endOfSilence << " at its end; the exchange " << st::countersText(during)
              << " code " << during.code << std::endl;
    // Nothing was refused: a change the database did not answer is no refusal.
    EXPECT_EQ(during.inError + during.outError, 0) << during.error;
    if (stall.pastTheBound) {
        // A change given up is answered as an error. The exchange may still
        // succeed when the silence fell only on calls that stop no change
        // (a journal row's move, made later) or on a commit found stored
        // once the server answered: then it brought everything.
        if (during.code == 1) {
            EXPECT_EQ(CountAtA(), kChanges) << "answered as a success with changes left behind";
        } else {
            EXPECT_LT(during.outOk + during.inOk, kChanges);
        }
    } else {
        EXPECT_EQ(during.code, 1) << during.error;
        EXPECT_EQ(CountAtA(), kChanges);
    }

    // --- A few exchanges more bring what is left.
    for (int round = 0; round < 5 && CountAtA() < kChanges; ++round) {
        const st::Counters after = Exchange(a, b, 60);
        std::cout << "[ figure   ] " << stall.name << ": exchange " << round + 1 << " after "
                  << st::countersText(after) << " code " << after.code << std::endl;
        EXPECT_EQ(after.inError + after.outError, 0) << after.error;
    }
    const st::Counters last = Exchange(a, b, 60);
    EXPECT_EQ(last.code, 1) << last.error;
    EXPECT_EQ(last.inError + last.outError, 0);

    // Every change once at A, journaled once, nothing pending.
    EXPECT_EQ(KindsAtA(), std::to_string(kChanges) + "|" + std::to_string(kChanges));
    EXPECT_EQ(queryLog("SELECT COUNT(*) || '|' || COUNT(DISTINCT UUID) FROM MESSAGE_LOG WHERE "
                       "MESSAGE_DESC STARTING WITH 'Alta tipo de Telefono ''" +
                       std::string(kPrefix) + "'"),
              std::to_string(kChanges) + "|" + std::to_string(kChanges));
    EXPECT_EQ(queryLog("SELECT COUNT(*) FROM FAILED_MESSAGES"), "0");
    auto pending = Call(*a.client, Request("PENDANT_MESSAGES_INFO", 60), 100000);
    EXPECT_EQ(pending.Code, 1) << pending.GetAsString("ERROR_MSG");
    EXPECT_EQ(pending.DatasetCount() > 0 ? pending.Dataset(0).rowCount() : 0u, 0u);
    // B has each of its changes once too.
    size_t atB = 0;
    for (const std::string& kind : st::phoneKinds(b)) atB += kind.rfind(kPrefix, 0) == 0 ? 1 : 0;
    EXPECT_EQ(atB, static_cast<size_t>(kChanges));

    EXPECT_TRUE(b.stop());
    stopServing(a);
}

INSTANTIATE_TEST_SUITE_P(BothWays, StalledExchange,
                         ::testing::Values(StallCase{"pushed, past the bound", false, 2, true},
                                           StallCase{"pulled, past the bound", true, 2, true},
                                           StallCase{"pushed, within the bound", false, 240,
                                                     false}),
                         [](const ::testing::TestParamInfo<StallCase>& info) {
                             return std::string(info.param.pull ? "Pulled" : "Pushed") +
                                    (info.param.pastTheBound ? "PastTheBound" : "WithinTheBound");
                         });

// At A another transaction (a session's free SQL, left open) holds the row
// that B's change updates, so A's replay waits on it longer than the
// exchange's bound (TimeOut 2, standing for the automatic exchange's 60 s)
// and is given up: no refusal, and the operator sees it. B's answer names
// the change and why, A lists it among its processed messages as not
// processed with the reason, nothing is pending, and B's later change waits
// behind it; once the row is let go, the next exchange applies both.
TEST_F(SitesOnTheServer, AReplaySlowerThanItsExchangesBoundIsShownToTheOperator) {
    Node a;
    st::SiteFolder folderB;
    std::unique_ptr<st::Site> b;
    ASSERT_NO_FATAL_FAILURE(StartSites(a, folderB, b));
    auto added = b->call(st::request("PHONE_KINDS_ADD", {{"DESCRIPTION", "Compartido"}}));
    ASSERT_EQ(added.Code, 1) << added.GetAsString("ERROR_MSG");
    const std::string kind = added.GetAsString("UUID");
    st::Counters c = Push(a, *b, 60);
    ASSERT_EQ(c.code, 1) << c.error;
    auto changed = b->call(
        st::request("PHONE_KINDS_UPDATE", {{"UUID", kind}, {"DESCRIPTION", "Cambiado en B"}}));
    ASSERT_EQ(changed.Code, 1) << changed.GetAsString("ERROR_MSG");
    auto after = b->call(st::request("PHONE_KINDS_ADD", {{"DESCRIPTION", "Despues en B"}}));
    ASSERT_EQ(after.Code, 1) << after.GetAsString("ERROR_MSG");

    auto held = Call(*a.client, Request("SQL_EXEC", 900,
                                        {{"TRANSACTION_UUID", "T"},
                                         {"SQL",
                                          "UPDATE PHONE_KINDS SET DESCRIPTION = "
                                          "'Retenido en A' WHERE UUID = '" +
                                              kind + "'"}}));
    ASSERT_EQ(held.Code, 1) << held.GetAsString("ERROR_MSG");
    const auto started = std::chrono::steady_clock::now();
    c = Push(a, *b, 2);
    std::cout << "[ figure   ] a replay past the bound of 2 s: answered in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count()
              << " ms, " << st::countersText(c) << std::endl;
    EXPECT_EQ(c.code, 4);
    EXPECT_EQ(c.inError + c.outError, 0);
    for (const char* part : {"PHONE_KINDS_UPDATE", "no se aplicó", "no respondió a tiempo"})
        EXPECT_NE(c.error.find(protocol::utf8ToLatin1(part)), std::string::npos) << c.error;
    EXPECT_EQ(queryLog("SELECT COUNT(*) FROM FAILED_MESSAGES"), "0");
    auto report = Request("PROCESSED_MESSAGES_INFO", 61);
    report.SetAsBoolean("VIEW_ALL", true);
    auto listed = Call(*a.client, report, 100000);
    ASSERT_EQ(listed.Code, 1) << listed.GetAsString("ERROR_MSG");
    std::vector<std::string> notProcessed;
    protocol::MemTable& rows = listed.Dataset(0);
    const int direction = rows.fieldIndex("MESSAGE_KIND"),
              description = rows.fieldIndex("DESCRIPTION"),
              status = rows.fieldIndex("PROCESS_STATUS"), error = rows.fieldIndex("ERROR_MESSAGE");
    for (rows.first(); !rows.eof(); rows.next()) {
        if (protocol::trimSpaces(rows.asString(direction)) == "Recibido" &&
            protocol::trimSpaces(rows.asString(status)) == "F")
            notProcessed.push_back(rows.asString(description) + " | " + rows.asString(error));
    }
    ASSERT_EQ(notProcessed.size(), 1u);
    EXPECT_NE(notProcessed[0].find("PHONE_KINDS_UPDATE"), std::string::npos) << notProcessed[0];
    EXPECT_NE(notProcessed[0].find(protocol::utf8ToLatin1("no respondió a tiempo")),
              std::string::npos)
        << notProcessed[0];
    EXPECT_EQ(queryMain("SELECT COUNT(*) FROM PHONE_KINDS WHERE DESCRIPTION = 'Despues en B'"),
              "0");

    ASSERT_EQ(Call(*a.client, Request("SQL_ROLLBACK", 901, {{"TRANSACTION_UUID", "T"}})).Code, 1);
    c = Push(a, *b, 60);
    EXPECT_EQ(c.code, 1) << c.error;
    EXPECT_EQ(c.inError + c.outError, 0);
    EXPECT_EQ(queryMain("SELECT COUNT(*) FROM PHONE_KINDS WHERE DESCRIPTION IN ('Cambiado en B', "
                        "'Despues en B')"),
              "2");
    EXPECT_EQ(queryLog("SELECT COUNT(*) FROM FAILED_MESSAGES"), "0");
    EXPECT_TRUE(b->stop());
    stopServing(a);
}

// A replay as an exchange runs it, on a company whose databases are on the
// Firebird server through the relay, while the server stays silent for
// kSilence: its waits, its connects and its calls have the exchange's bound
// (the replayed request's own TimeOut when that is longer), whether or not
// it must open a new attachment. Past both, it gets no answer and records
// nothing.
TEST_F(FirebirdServerCompany, AReplayDuringASilenceWaitsAsLongAsItsExchangeAllows) {
    struct Road {
        const char* name;
        std::chrono::seconds exchangeBound;
        int requestTimeOut;  // the replayed request's own, seconds; 0: none
        bool newAttachment;  // the pools hold no attachment: it must connect
        server::core::ReplayOutcome expected;
    };
    const Road roads[] = {
        {"a new attachment, exchange of TimeOut 240", 240s, 0, true,
         server::core::ReplayOutcome::Applied},
        {"its own TimeOut 60 past the exchange's 2", 2s, 60, false,
         server::core::ReplayOutcome::Applied},
        {"past the exchange's 2, no TimeOut of its own", 2s, 0, false,
         server::core::ReplayOutcome::NoAnswer},
    };
    const uint16_t firebirdPort =
        static_cast<uint16_t>(std::stoi(m_server.host.substr(m_server.host.find('/') + 1)));
    test_support::SilentRelay relay(firebirdPort);
    const std::string host = "127.0.0.1/" + std::to_string(relay.port()) + ":";
    TempDir folder;
    testing_support::JournalReplayCompany company(
        folder.path(), host + (m_companyFolder / "BASE.fdb").string(),
        host + (m_companyFolder / "LOG_BASE.fdb").string(), m_server.user, m_server.password);
    int32_t id = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        ++id;
        for (auto* pool : {&company.Company().MainPool(), &company.Company().LogPool()}) {
            if (road.newAttachment) {
                // Its idle attachments closed (as given up in an earlier silence).
                const std::string name = pool->DatabaseName();
                pool->SetDatabaseName(name + ".otro");
                pool->SetDatabaseName(name);
                ASSERT_EQ(pool->OpenConnections(), 0u);
            } else {
                // One idle attachment at least: the silence meets a call.
                pool->ReleaseTransaction(pool->GetTransaction());
                ASSERT_GE(pool->IdleConnections(), 1u);
            }
        }
        const std::string description = std::string("Replicado ") + std::to_string(id);
        protocol::TClientServerMessage request;
        request.SetAsString("Server", "PHONE_KINDS_ADD");
        request.SetAsString("DESCRIPTION", description);
        request.SetAsString("UUID", protocol::CreateUUID());
        request.SetAsString("STATUS", "A");
        request.SetAsString("CHANGE_SESSION", "SESION-B");
        request.SetAsDateTime("CHANGE_TIMESTAMP", protocol::DateTime::now());
        if (road.requestTimeOut > 0) request.SetAsInteger("TimeOut", road.requestTimeOut);
        server::core::JournalEntry source;
        source.UUID = protocol::CreateUUID().substr(0, 22);
        source.SessionID = "SESION-B";
        source.NodeUUID = "NODE-B";
        source.Time = protocol::DateTime::now();
        source.ID = id;

        relay.setSilent(true);
        const auto started = std::chrono::steady_clock::now();
        auto replay = std::async(std::launch::async, [&] {
            server::db::CallBoundScope bound(road.exchangeBound);
            return company.Outcome(request, source, "NODES/NODE-B");
        });
        const bool endedInSilence = replay.wait_for(kSilence) == std::future_status::ready;
        relay.setSilent(false);
        ASSERT_EQ(replay.wait_for(120s), std::future_status::ready);
        const server::core::ReplayOutcome outcome = replay.get();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        std::cout << "[ figure   ] " << road.name << ": outcome " << static_cast<int>(outcome)
                  << " after " << took.count() << " ms" << std::endl;
        EXPECT_EQ(outcome, road.expected) << queryLog(
            "SELECT FIRST 1 ERROR_MESSAGE FROM FAILED_MESSAGES WHERE ID = " + std::to_string(id));
        EXPECT_EQ(endedInSilence, road.expected != server::core::ReplayOutcome::Applied);
        EXPECT_EQ(
            queryMain("SELECT COUNT(*) FROM PHONE_KINDS WHERE DESCRIPTION = '" + description + "'"),
            road.expected == server::core::ReplayOutcome::Applied ? "1" : "0");
        EXPECT_EQ(queryLog("SELECT COUNT(*) FROM FAILED_MESSAGES"), "0");
    }
}

}  // namespace
}  // namespace server::app::testing
