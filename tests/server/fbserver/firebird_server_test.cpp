// A company whose databases live on a Firebird server (scripts/firebird-server,
// started by ctest before these tests): the real Server program creates and
// upgrades both databases there, serves LOGIN, a catalogue write with its
// journal row and its push, and a restart, and its engine answers the
// declared external functions; and two Server processes, two
// nodes of one company, use the same databases at the same time, which the
// embedded engine, locking each file to one process, cannot do; their
// clients storing the same punches at once leave each punch stored once.

#include <gtest/gtest.h>

#include <future>

#include "tests/server/fbserver/firebird_server_company.h"

namespace server::app::testing {
namespace {

TEST_F(FirebirdServerCompany, CreatesItsDatabasesThereAndServesWritesAcrossARestart) {
    TempDir node;
    prepareNode(node);
    const uint16_t port = FreePort();
    {
        auto server = startNode(node, port);
        auto writer = logIn(port);
        ASSERT_TRUE(writer) << "the first start (databases created and upgraded on the server) "
                               "or the login failed";
        auto watcher = logIn(port);
        ASSERT_TRUE(watcher);
        // Both databases are the server's: the embedded engine never made a
        // file in the node's folder.
        EXPECT_FALSE(std::filesystem::exists(node.path() / "BASE.fdb"));
        EXPECT_TRUE(std::filesystem::exists(m_companyFolder / "BASE.fdb"));
        EXPECT_TRUE(std::filesystem::exists(m_companyFolder / "LOG_BASE.fdb"));

        auto add = Request("PHONE_KINDS_ADD", 2);
        add.SetAsString("DESCRIPTION", "En servidor");
        ASSERT_EQ(Call(*writer, add).Code, 1);
        auto push = PushOf(*watcher, "PHONE_KINDS_ADD");
        ASSERT_TRUE(push) << "the other session got no push of the write";
        EXPECT_EQ(queryLog("SELECT COUNT(*) FROM MESSAGE_LOG WHERE MESSAGE_DESC = "
                           "'Alta tipo de Telefono ''En servidor'''"),
                  "1");
        ASSERT_TRUE(server->terminate(30s));
        EXPECT_EQ(server->exitCode(), 0);
    }
    // The restart finds the databases up to date and the row in them.
    auto server = startNode(node, port);
    auto client = logIn(port);
    ASSERT_TRUE(client);
    EXPECT_TRUE(Contains(PhoneKinds(*client), "En servidor"));
    // The server's engine loads the declared external functions too.
    EXPECT_EQ(queryMain("SELECT GUID_TO_UUID('01234567-89AB-CDEF-0123-456789ABCDEF') FROM "
                        "RDB$DATABASE"),
              "*3NsafnSwX!QrjWOg*6oJb");
    ASSERT_TRUE(server->terminate(30s));
}

TEST_F(FirebirdServerCompany, TwoNodesUseTheSameDatabasesAtOnce) {
    TwoNodes nodes;
    startTwoNodes(nodes);
    ASSERT_TRUE(nodes.clientA);
    FrameClient& clientA = *nodes.clientA;
    auto clientB = logIn(nodes.portB);
    ASSERT_TRUE(clientB) << "the second node could not open the company's databases";
    ASSERT_TRUE(nodes.serverA->running());

    auto add = Request("PHONE_KINDS_ADD", 3);
    add.SetAsString("DESCRIPTION", "Desde el nodo A");
    ASSERT_EQ(Call(clientA, add).Code, 1);
    add.SetAsString("DESCRIPTION", "Desde el nodo B");
    ASSERT_EQ(Call(*clientB, add).Code, 1);
    // Each node reads what the other wrote.
    EXPECT_TRUE(Contains(PhoneKinds(*clientB), "Desde el nodo A"));
    EXPECT_TRUE(Contains(PhoneKinds(clientA), "Desde el nodo B"));
    EXPECT_EQ(queryLog("SELECT COUNT(*) FROM MESSAGE_LOG WHERE MESSAGE_DESC LIKE "
                       "'Alta tipo de Telefono ''Desde el nodo %'"),
              "2");
    EXPECT_TRUE(nodes.serverA->terminate(30s));
    EXPECT_TRUE(nodes.serverB->terminate(30s));
}

// A node's list of a small catalogue follows what the other node writes:
// a list read (and possibly kept) before the other's add never answers
// after it, whichever session asks.
TEST_F(FirebirdServerCompany, ACatalogueListFollowsTheOtherNodesWrites) {
    TwoNodes nodes;
    startTwoNodes(nodes);
    ASSERT_TRUE(nodes.clientA);
    FrameClient& readerA = *nodes.clientA;
    auto otherReaderA = logIn(nodes.portA);
    ASSERT_TRUE(otherReaderA);
    auto writerB = logIn(nodes.portB);
    ASSERT_TRUE(writerB);

    for (int round = 0; round < 3; ++round) {
        const std::string description = "Nodo B " + std::to_string(round);
        // Read twice: the second would be answered from a kept reply.
        ASSERT_FALSE(Contains(PhoneKinds(readerA), description));
        ASSERT_FALSE(Contains(PhoneKinds(readerA), description));
        auto add = Request("PHONE_KINDS_ADD", 10 + round);
        add.SetAsString("DESCRIPTION", description);
        ASSERT_EQ(Call(*writerB, add).Code, 1);
        EXPECT_TRUE(Contains(PhoneKinds(readerA), description)) << round;
        EXPECT_TRUE(Contains(PhoneKinds(*otherReaderA), description)) << round;
    }
    EXPECT_TRUE(nodes.serverA->terminate(30s));
    EXPECT_TRUE(nodes.serverB->terminate(30s));
}

// Four clients on each of two nodes send the same punches at the same
// moment, round after round, as terminals of both nodes that read one
// punch would: every send is answered as stored, and each punch is stored,
// journaled and counted once.
TEST_F(FirebirdServerCompany, TwoNodesStoreEachPunchOnce) {
    TwoNodes nodes;
    startTwoNodes(nodes);
    ASSERT_TRUE(nodes.clientA);
    std::vector<std::unique_ptr<FrameClient>> clients;
    clients.push_back(std::move(nodes.clientA));
    for (int i = 0; i < 7; ++i) {
        clients.push_back(logIn(i % 2 ? nodes.portB : nodes.portA));
        ASSERT_TRUE(clients.back()) << "client " << i;
    }

    constexpr int kRounds = 12;
    constexpr int kCard = 4321;
    for (int round = 0; round < kRounds; ++round) {
        protocol::DateTime when;
        ASSERT_TRUE(protocol::DateTime::tryFromCivil({2024, 9, 2, 8, round, 30, 0}, when));
        std::promise<void> go;
        std::shared_future<void> start = go.get_future().share();
        std::vector<std::future<int32_t>> sends;
        for (size_t c = 0; c < clients.size(); ++c) {
            sends.push_back(std::async(std::launch::async, [&, c, start] {
                auto punch = Request("EMPLOYEE_ACCESSES_ADD", 100 + round);
                punch.SetAsString("REAL_ACCESS", "T");
                punch.SetAsDateTime("ACCESS_DATETIME", when);
                punch.SetAsInteger("CARD_NUMBER", kCard);
                punch.SetAsInteger("CLOCK_NUMBER", static_cast<int32_t>(c) + 1);
                start.wait();
                return Call(*clients[c], punch).Code;
            }));
        }
        go.set_value();
        for (size_t c = 0; c < sends.size(); ++c)
            EXPECT_EQ(sends[c].get(), 1) << "round " << round << ", client " << c;
    }
    EXPECT_EQ(queryMain("SELECT COUNT(*) FROM EMPLOYEE_ACCESSES WHERE CARD_NUMBER = 4321"),
              std::to_string(kRounds));
    EXPECT_EQ(queryMain("SELECT COUNT(*) FROM (SELECT ACCESS_DATETIME FROM EMPLOYEE_ACCESSES "
                        "WHERE CARD_NUMBER = 4321 GROUP BY ACCESS_DATETIME HAVING COUNT(*) > 1)"),
              "0");
    EXPECT_EQ(queryLog("SELECT COUNT(*) FROM MESSAGE_LOG WHERE MESSAGE_DESC LIKE "
                       "'%Alta de Fichada%'"),
              std::to_string(kRounds));
    EXPECT_TRUE(nodes.serverA->terminate(30s));
    EXPECT_TRUE(nodes.serverB->terminate(30s));
}

}  // namespace
}  // namespace server::app::testing
