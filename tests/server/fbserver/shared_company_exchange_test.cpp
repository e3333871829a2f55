// Two Server processes of one company on the Firebird server, A1 and A2,
// both serving its node A, and sites B and C, each a Server process on
// files of its own installed from A's node packages (links A<-B, A<-C and
// B<-C). The same changes of B reach A through both processes at once:
// A1 and A2 pull B's link together; then B pushes to A1 while C pushes the
// same changes, which it had from B, to A2. Each change is stored at A
// once, by one of the two; nothing is refused, nothing waits among A's
// pending messages, and B's and C's processed-messages reports mark
// nothing refused.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "tests/server/fbserver/firebird_server_company.h"
#include "tests/server/sites/site_processes.h"

namespace server::app::testing {
namespace {

namespace st = server::sites::site_testing;

constexpr int kChanges = 150;

// The exchange a process of A starts with `node` at its node port.
st::Counters Connect(FrameClient& client, int32_t id, const std::string& node, uint16_t nodePort) {
    auto request = Request(
        "REMOTE_CONECTION_DO_CONNECT_ONDEMAND", id,
        {{"REMOTE_NODE_UUID", node}, {"REMOTE_NODE_URL", "127.0.0.1:" + std::to_string(nodePort)}});
    // Progress, and the pushes of both processes' replays, come before it.
    auto reply = Call(client, request, 1000000);
    return st::countersOf(reply);
}

// The rows of A's pending messages that a process lists.
size_t PendingAt(FrameClient& client) {
    auto reply = Call(client, Request("PENDANT_MESSAGES_INFO", 60), 100000);
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    return reply.DatasetCount() > 0 ? reply.Dataset(0).rowCount() : 0;
}

// The rows of the site's processed-messages report marked refused.
int RefusedInReport(st::Site& site) {
    int refused = 0;
    for (const st::ProcessedReportRow& row : st::processedReport(site))
        refused += row.status == "F" ? 1 : 0;
    return refused;
}

void AddKinds(st::Site& site, const std::string& prefix) {
    for (int i = 0; i < kChanges; ++i) {
        auto reply = site.call(
            st::request("PHONE_KINDS_ADD", {{"DESCRIPTION", prefix + std::to_string(i)}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }
}

template <typename T>
T Within(std::future<T>& running, const char* what) {
    EXPECT_EQ(running.wait_for(std::chrono::minutes(8)), std::future_status::ready) << what;
    return running.get();
}

class SharedCompanyExchange : public FirebirdServerCompany {
  protected:
    // Starts a process of A (node A in its INI) on a port whose next one,
    // its node port, is free too, and logs a client in.
    void StartA(Node& node) const {
        prepareNode(node.folder);
        std::ofstream(node.folder.path() / "Server.INI", std::ios::app) << "NODE_UUID=NODE-A\r\n";
        node.port = st::FreePort();
        node.server = startNode(node.folder, node.port);
        node.client = logIn(node.port);
        ASSERT_TRUE(node.client) << "the process of A on port " << node.port << " did not serve";
    }

    // A company's total and distinct rows of phone kinds with the prefix.
    std::string KindsAtA(const std::string& prefix) const {
        return queryMain(
            "SELECT COUNT(*) || '|' || COUNT(DISTINCT DESCRIPTION) FROM PHONE_KINDS WHERE "
            "DESCRIPTION STARTING WITH '" +
            prefix + "'");
    }
};

TEST_F(SharedCompanyExchange, TwoProcessesReceivingTheSameChangesStoreEachOnceAndRefuseNone) {
    Node a1, a2;
    ASSERT_NO_FATAL_FAILURE(StartA(a1));
    // --- the network, made through A1.
    std::vector<std::string> branches;
    for (const char* name : {"Casa Central", "Sucursal Sur", "Sucursal Este"}) {
        auto reply = Call(*a1.client, Request("BRANCHES_ADD", 10, {{"NAME", name}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        branches.push_back(reply.GetAsString("UUID"));
    }
    const uint16_t portB = st::FreePort(), portC = st::FreePort();
    std::vector<protocol::TClientServerMessage> network;
    network.push_back(st::nodeRequest("NODES_ADD", "NODE-A", branches[0], "Nodo Central", 1));
    network.push_back(st::nodeRequest("NODES_ADD", "NODE-B", branches[1], "Nodo Sur", 0));
    network.push_back(st::nodeRequest("NODES_ADD", "NODE-C", branches[2], "Nodo Este", 0));
    network.push_back(st::linkRequest("NODES_LINKS_ADD", static_cast<uint16_t>(a1.port + 1),
                                      "Clave AB", 0, "LINK-AB", "NODE-A", "NODE-B"));
    network.push_back(st::linkRequest("NODES_LINKS_ADD", static_cast<uint16_t>(a1.port + 1),
                                      "Clave AC", 0, "LINK-AC", "NODE-A", "NODE-C"));
    network.push_back(st::linkRequest("NODES_LINKS_ADD", static_cast<uint16_t>(portB + 1),
                                      "Clave BC", 0, "LINK-BC", "NODE-B", "NODE-C"));
    for (protocol::TClientServerMessage& change : network) {
        auto reply = Call(*a1.client, change);
        ASSERT_EQ(reply.Code, 1) << change.GetAsString("Server") << ": "
                                 << reply.GetAsString("ERROR_MSG");
    }
    // --- B and C installed from A's packages.
    st::SiteFolder b, c;
    for (auto [node, folder] : {std::pair{"NODE-B", &b}, std::pair{"NODE-C", &c}}) {
        auto package =
            Call(*a1.client, Request("SYSTEM_CREATE_DB", 20, {{"NODE_UUID", node}}), 100000);
        ASSERT_TRUE(st::installPackage(package, node, *folder)) << node;
    }
    ASSERT_NO_FATAL_FAILURE(StartA(a2));
    st::Site siteB(b, portB), siteC(c, portC);
    ASSERT_TRUE(siteB.start());
    ASSERT_TRUE(siteC.start());

    // --- A1 and A2 pull B's link at the same moment.
    ASSERT_NO_FATAL_FAILURE(AddKinds(siteB, "De B "));
    {
        auto first = std::async(std::launch::async, [&] {
            return Connect(*a1.client, 30, "NODE-B", siteB.nodePort());
        });
        auto second = std::async(std::launch::async, [&] {
            return Connect(*a2.client, 31, "NODE-B", siteB.nodePort());
        });
        const st::Counters one = Within(first, "A1's pull"), two = Within(second, "A2's pull");
        std::cout << "[ figure   ] pulled at once: A1 " << st::countersText(one) << ", A2 "
                  << st::countersText(two) << std::endl;
        EXPECT_EQ(one.code, 1) << one.error;
        EXPECT_EQ(two.code, 1) << two.error;
        EXPECT_EQ(one.inError + two.inError, 0);
        EXPECT_GE(one.inOk + two.inOk, kChanges);
        EXPECT_EQ(KindsAtA("De B "), std::to_string(kChanges) + "|" + std::to_string(kChanges));
        EXPECT_EQ(queryLog("SELECT COUNT(*) FROM FAILED_MESSAGES"), "0");
        EXPECT_EQ(PendingAt(*a2.client), 0u);
        EXPECT_EQ(RefusedInReport(siteB), 0);
    }

    // --- C has B's changes; then B pushes new ones to A1 while C pushes
    // the same ones to A2.
    st::Counters fromB = st::exchange(siteC, "NODE-B", siteB.nodePort());
    ASSERT_EQ(fromB.code, 1) << fromB.error;
    ASSERT_NO_FATAL_FAILURE(AddKinds(siteB, "Otra de B "));
    fromB = st::exchange(siteC, "NODE-B", siteB.nodePort());
    ASSERT_EQ(fromB.code, 1) << fromB.error;
    EXPECT_EQ(fromB.inError + fromB.outError, 0);
    {
        auto first = std::async(std::launch::async, [&] {
            return st::exchange(siteB, "NODE-A", static_cast<uint16_t>(a1.port + 1));
        });
        auto second = std::async(std::launch::async, [&] {
            return st::exchange(siteC, "NODE-A", static_cast<uint16_t>(a2.port + 1));
        });
        const st::Counters one = Within(first, "B's push to A1"),
                           two = Within(second, "C's push to A2");
        std::cout << "[ figure   ] pushed at once: B to A1 " << st::countersText(one)
                  << ", C to A2 " << st::countersText(two) << std::endl;
        EXPECT_EQ(one.code, 1) << one.error;
        EXPECT_EQ(two.code, 1) << two.error;
        EXPECT_EQ(one.inError + one.outError + two.inError + two.outError, 0);
        EXPECT_GE(one.outOk + two.outOk, kChanges);
        EXPECT_EQ(KindsAtA("Otra de B "),
                  std::to_string(kChanges) + "|" + std::to_string(kChanges));
        EXPECT_EQ(queryLog("SELECT COUNT(*) FROM FAILED_MESSAGES"), "0");
        EXPECT_EQ(PendingAt(*a1.client), 0u);
        EXPECT_EQ(RefusedInReport(siteB), 0);
        EXPECT_EQ(RefusedInReport(siteC), 0);
    }
    // Each change of B is journaled at A once.
    EXPECT_EQ(queryLog("SELECT COUNT(*) FROM MESSAGE_LOG WHERE MESSAGE_DESC STARTING WITH "
                       "'Alta tipo de Telefono ''De B ' OR MESSAGE_DESC STARTING WITH 'Alta tipo "
                       "de Telefono ''Otra de B '"),
              std::to_string(2 * kChanges));

    EXPECT_TRUE(siteB.stop());
    EXPECT_TRUE(siteC.stop());
    stopServing(a1);
    stopServing(a2);
}

}  // namespace
}  // namespace server::app::testing
