// Two sites that sync: two data folders, two Server processes on loopback.
// Node A (central) sets up the network (branches, nodes, an on-demand link
// with its secret); node B starts from a copy of A's two databases with its
// own node in its INI. Changes made on both sides then travel through the
// exchange that B starts over A's node port.
#include "server/sites/node_exchange.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "tests/server/sites/site_processes.h"
#include "tests/server/staff/employee_test_support.h"

namespace server::sites {
namespace {

using namespace site_testing;

// The network made at A, and B made from a copy of A's databases.
struct TwoSites {
    SiteFolder a, b;
    uint16_t portA = FreePort(), portB = FreePort();
    std::string central;

    void SetUp() {
        a.fresh();
        a.writeIni("NODE-A");
        {
            Site site(a, portA);
            ASSERT_TRUE(site.start());
            auto reply = site.call(request("BRANCHES_ADD", {{"NAME", "Casa Central"}}));
            ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
            central = reply.GetAsString("UUID");
            reply = site.call(request("BRANCHES_ADD", {{"NAME", "Sucursal Sur"}}));
            ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
            const std::string south = reply.GetAsString("UUID");
            reply = site.call(nodeRequest("NODES_ADD", "NODE-A", central, "Nodo Central", 1));
            ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
            reply = site.call(nodeRequest("NODES_ADD", "NODE-B", south, "Nodo Sur", 0));
            ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
            reply = site.call(
                linkRequest("NODES_LINKS_ADD", static_cast<uint16_t>(portA + 1), kSecret, 0));
            ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
            ASSERT_TRUE(site.stop());
        }
        b.copyFrom(a);
        b.writeIni("NODE-B");
    }
};

TEST(NodeExchange, ChangesOnBothSidesConvergeOnceAndARefusedChangeWaitsAsPending) {
    TwoSites sites;
    ASSERT_NO_FATAL_FAILURE(sites.SetUp());
    Site a(sites.a, sites.portA), b(sites.b, sites.portB);
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());

    // --- what B may start: the one on-demand link, as the client reads it.
    auto count = b.call(request("REMOTE_CONECTIONS_COUNT"));
    ASSERT_EQ(count.Code, 1) << count.GetAsString("ERROR_MSG");
    EXPECT_EQ(count.GetAsInteger("COUNT"), 1);
    EXPECT_EQ(count.GetAsString("CONNECTION_UUID"), kLink);
    auto info = b.call(request("REMOTE_CONECTION_INFO", {{"NodeLinkUuid", kLink}}));
    ASSERT_EQ(info.Code, 1) << info.GetAsString("ERROR_MSG");
    EXPECT_EQ(column(info, "REMOTE_NODE_UUID"), std::vector<std::string>{"NODE-A"});
    EXPECT_EQ(column(info, "REMOTE_BRANCH"), std::vector<std::string>{"Casa Central"});
    EXPECT_EQ(column(info, "OD_PASSWORD"), std::vector<std::string>{"********************"});
    EXPECT_EQ(column(info, "LOCAL_NODE_TYPE"), std::vector<std::string>{"0"});
    EXPECT_EQ(column(info, "REMOTE_NODE_TYPE"), std::vector<std::string>{"1"});
    auto list = b.call(request("REMOTE_CONECTIONS_INFO"));
    EXPECT_EQ(column(list, "UUID"), std::vector<std::string>{kLink});
    EXPECT_EQ(column(list, "BRANCH"), std::vector<std::string>{"Casa Central"});
    EXPECT_EQ(column(list, "MODE"), std::vector<std::string>{"A pedido"});
    list = b.call(request("REMOTE_CONECTIONS_INFO", {{"WHERE", "BRANCH LIKE 'Sucursal%'"}}));
    ASSERT_EQ(list.Code, 1) << list.GetAsString("ERROR_MSG");
    EXPECT_TRUE(column(list, "UUID").empty());
    list = b.call(request("REMOTE_CONECTIONS_INFO", {{"WHERE", "1=1; DROP TABLE NODES"}}));
    EXPECT_EQ(list.Code, 4);
    auto none = a.call(request("REMOTE_CONECTIONS_COUNT"));
    EXPECT_EQ(none.GetAsInteger("COUNT"), 0);  // A is the link's server node

    // --- a first exchange right after the copy: only each side's login
    // (journaled like any write) travels.
    Counters c = exchange(b, "NODE-A", a.nodePort());
    ASSERT_EQ(c.code, 1) << c.error;
    EXPECT_EQ(c.in, 1);
    EXPECT_EQ(c.out, 1);
    EXPECT_EQ(c.inError + c.outError, 0);

    // --- changes on both sides: catalogue rows, an employee, a punch, and
    // one node of the same description on each (the second one refused).
    for (const char* kind : {"Fijo A", "Movil A"}) {
        auto r = a.call(request("PHONE_KINDS_ADD", {{"DESCRIPTION", kind}}));
        ASSERT_EQ(r.Code, 1) << r.GetAsString("ERROR_MSG");
    }
    auto employee = a.call(server::staff::testing::employeeRequest(
        "Perez Juan", 4711, protocol::DateTime::fromDate(2020, 1, 1),
        protocol::DateTime::fromDate(2030, 12, 31)));
    ASSERT_EQ(employee.Code, 1) << employee.GetAsString("ERROR_MSG");
    auto r = b.call(request("PHONE_KINDS_ADD", {{"DESCRIPTION", "Fax B"}}));
    ASSERT_EQ(r.Code, 1) << r.GetAsString("ERROR_MSG");
    auto punch = request("EMPLOYEE_ACCESSES_ADD", {{"REAL_ACCESS", "F"}});
    // A punch typed by hand: its day and time travel apart.
    punch.SetAsDateTime("ACCESS_DATETIME_DATE", protocol::DateTime::fromDate(2024, 3, 4));
    punch.SetAsDateTime("ACCESS_DATETIME_TIME",
                        protocol::DateTime::fromMilliseconds(8 * 3600 * 1000));
    punch.SetAsInteger("CARD_NUMBER", 4711);
    punch.SetAsInteger("CLOCK_NUMBER", 1);
    r = b.call(std::move(punch));
    ASSERT_EQ(r.Code, 1) << r.GetAsString("ERROR_MSG");
    r = a.call(nodeRequest("NODES_ADD", "NODE-QA", sites.central, "Nodo Q", 0));
    ASSERT_EQ(r.Code, 1) << r.GetAsString("ERROR_MSG");
    r = b.call(nodeRequest("NODES_ADD", "NODE-QB", sites.central, "Nodo Q", 0));
    ASSERT_EQ(r.Code, 1) << r.GetAsString("ERROR_MSG");

    // --- one exchange: A's four changes reach B (its node refused there),
    // B's three reach A (its node refused there).
    c = exchange(b, "NODE-A", a.nodePort());
    const protocol::DateTime exchanged = c.at;
    ASSERT_EQ(c.code, 1) << c.error;
    EXPECT_GE(b.progress, 2);  // at least one batch each way
    EXPECT_EQ(c.in, 4);
    EXPECT_EQ(c.inOk, 3);
    EXPECT_EQ(c.inError, 1);
    EXPECT_EQ(c.out, 3);
    EXPECT_EQ(c.outOk, 2);
    EXPECT_EQ(c.outError, 1);
    const std::vector<std::string> kinds = {"Fax B", "Fijo A", "Movil A"};
    for (Site* site : {&a, &b}) {
        auto all = phoneKinds(*site);
        for (const auto& kind : kinds)
            EXPECT_EQ(std::count(all.begin(), all.end(), kind), 1) << kind;
        auto employees = site->call(request("EMPLOYEES_INFO"));
        EXPECT_EQ(column(employees, "NAME"), std::vector<std::string>{"Perez Juan"});
    }

    // --- a second exchange moves nothing.
    c = exchange(b, "NODE-A", a.nodePort());
    ASSERT_EQ(c.code, 1) << c.error;
    EXPECT_EQ(c.in + c.out, 0) << c.in << " " << c.out;

    // --- what B processed, as the processed-messages report reads it.
    auto since = request("PROCESSED_MESSAGES_INFO");
    since.SetAsDateTime("START_DATETIME", exchanged);
    since.SetAsBoolean("VIEW_ALL", false);
    auto processed = b.call(std::move(since));
    ASSERT_EQ(processed.Code, 1) << processed.GetAsString("ERROR_MSG");
    auto kindsOfRows = column(processed, "MESSAGE_KIND");
    EXPECT_EQ(std::count(kindsOfRows.begin(), kindsOfRows.end(), "Recibido"), 4);
    EXPECT_EQ(std::count(kindsOfRows.begin(), kindsOfRows.end(), "Enviado"), 3);
    auto statuses = column(processed, "PROCESS_STATUS");
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "F"), 2);
    // A records the same from its side: what B pulled, as B reported it.
    auto sinceAtA = request("PROCESSED_MESSAGES_INFO");
    sinceAtA.SetAsDateTime("START_DATETIME", exchanged);
    auto processedAtA = a.call(std::move(sinceAtA));
    ASSERT_EQ(processedAtA.Code, 1) << processedAtA.GetAsString("ERROR_MSG");
    kindsOfRows = column(processedAtA, "MESSAGE_KIND");
    EXPECT_EQ(std::count(kindsOfRows.begin(), kindsOfRows.end(), "Enviado"), 4);
    EXPECT_EQ(std::count(kindsOfRows.begin(), kindsOfRows.end(), "Recibido"), 3);
    statuses = column(processedAtA, "PROCESS_STATUS");
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "F"), 2);
    auto branches = column(processedAtA, "BRANCH_NAME");
    EXPECT_GE(std::count(branches.begin(), branches.end(), "Casa Central"), 1);

    // --- B's refused node waits as a pending message; once B renames its
    // own, replaying it applies it once, and the row leaves the list.
    auto pending = b.call(request("PENDANT_MESSAGES_INFO"));
    const auto keys = column(pending, "UUID");
    ASSERT_EQ(keys.size(), 1u);
    r = b.call(nodeRequest("NODES_UPDATE", "NODE-QB", sites.central, "Nodo Q de B", 0));
    ASSERT_EQ(r.Code, 1) << r.GetAsString("ERROR_MSG");
    auto replayed = b.call(request("PENDANT_MESSAGES_UPDATE", {{"UUID", keys[0]}}));
    EXPECT_EQ(replayed.Code, 1) << replayed.GetAsString("ERROR_MSG");
    auto again = b.call(request("PENDANT_MESSAGES_UPDATE", {{"UUID", keys[0]}}));
    EXPECT_EQ(again.Code, 4);
    auto nodes = b.call(request("NODES_INFO"));
    auto uuids = column(nodes, "UUID");
    EXPECT_EQ(std::count(uuids.begin(), uuids.end(), "NODE-QA"), 1);
    pending = b.call(request("PENDANT_MESSAGES_INFO"));
    EXPECT_TRUE(column(pending, "UUID").empty());

    // --- a wrong secret on B's side is refused; nothing moves.
    r = b.call(
        linkRequest("NODES_LINKS_UPDATE", static_cast<uint16_t>(sites.portA + 1), "Otra clave", 0));
    ASSERT_EQ(r.Code, 1) << r.GetAsString("ERROR_MSG");
    r = a.call(request("PHONE_KINDS_ADD", {{"DESCRIPTION", "Despues A"}}));
    ASSERT_EQ(r.Code, 1);
    c = exchange(b, "NODE-A", a.nodePort());
    EXPECT_EQ(c.code, 4);
    EXPECT_EQ(c.in + c.out, 0);
    auto bKinds = phoneKinds(b);
    EXPECT_EQ(std::count(bKinds.begin(), bKinds.end(), "Despues A"), 0);

    // A client session cannot speak as a node.
    auto asNode = b.call(request("NODE_JOURNAL_READ"));
    EXPECT_EQ(asNode.Code, 4);

    // A peer that does not answer: an error reply with its counters.
    ASSERT_TRUE(a.stop());
    c = exchange(b, "NODE-A", a.nodePort());
    EXPECT_EQ(c.code, 4);
    EXPECT_NE(c.error.find("interrumpida"), std::string::npos) << c.error;
    // The refused connection in Spanish; the system's text stays in the log.
    EXPECT_NE(c.error.find(protocol::utf8ToLatin1("rechazó la conexión")), std::string::npos)
        << c.error;
    for (const char* english : {"refused", "Connection", "connect"})
        EXPECT_EQ(c.error.find(english), std::string::npos) << c.error;
    EXPECT_EQ(c.in + c.out, 0);
    ASSERT_TRUE(b.stop());
}

// Adds `count` phone kinds "<prefix> n" at the site.
void addPhoneKinds(Site& site, const std::string& prefix, int count) {
    for (int i = 0; i < count; ++i) {
        auto r =
            site.call(request("PHONE_KINDS_ADD", {{"DESCRIPTION", prefix + std::to_string(i)}}));
        ASSERT_EQ(r.Code, 1) << r.GetAsString("ERROR_MSG");
    }
}

// How many of the site's phone kinds start with the prefix, and whether
// none is there twice.
std::pair<int, bool> countPrefixed(Site& site, const std::string& prefix) {
    auto all = phoneKinds(site);
    int n = 0;
    bool twice = false;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].rfind(prefix, 0) != 0) continue;
        ++n;
        if (i > 0 && all[i] == all[i - 1]) twice = true;
    }
    return {n, twice};
}

// Starts B's exchange with A and kills `victim` (SIGKILL) once the first
// progress message with `phase` in its text has come.
void killDuringExchange(Site& b, uint16_t aNodePort, Site& victim, const std::string& phase) {
    auto r = request("REMOTE_CONECTION_DO_CONNECT_ONDEMAND",
                     {{"REMOTE_NODE_UUID", "NODE-A"},
                      {"REMOTE_NODE_URL", "127.0.0.1:" + std::to_string(aNodePort)}});
    ASSERT_TRUE(b.client.send(r));
    bool seen = false;
    for (int i = 0; i < 1000 && !seen; ++i) {
        auto m = b.client.receive(60s);
        ASSERT_TRUE(m) << "no progress before the end";
        ASSERT_NE(m->Code, 1) << "the exchange ended before the kill";
        seen = m->Code == 999 && m->GetAsString("StatusText").find(phase) != std::string::npos;
    }
    ASSERT_TRUE(seen);
    ::kill(victim.process->pid(), SIGKILL);
    victim.process.reset();
}

TEST(NodeExchange, AKilledSideResumesAndEveryChangeArrivesOnce) {
    constexpr int kBacklog = 250;  // two batches
    TwoSites sites;
    ASSERT_NO_FATAL_FAILURE(sites.SetUp());
    {
        Site a(sites.a, sites.portA), b(sites.b, sites.portB);
        ASSERT_TRUE(a.start());
        ASSERT_TRUE(b.start());
        ASSERT_NO_FATAL_FAILURE(addPhoneKinds(a, "De A ", kBacklog));
        // The receiving side dies while it pulls.
        ASSERT_NO_FATAL_FAILURE(killDuringExchange(b, a.nodePort(), b, "Recibiendo"));
        ASSERT_TRUE(a.stop());
    }
    {
        Site a(sites.a, sites.portA), b(sites.b, sites.portB);
        ASSERT_TRUE(a.start());
        ASSERT_TRUE(b.start());
        Counters c = exchange(b, "NODE-A", a.nodePort());
        ASSERT_EQ(c.code, 1) << c.error;
        EXPECT_EQ(c.inError + c.outError, 0);
        ASSERT_NO_FATAL_FAILURE(addPhoneKinds(b, "De B ", kBacklog));
        // The receiving side dies while it is pushed to.
        ASSERT_NO_FATAL_FAILURE(killDuringExchange(b, a.nodePort(), a, "Enviando"));
        ASSERT_TRUE(b.stop());
    }
    {
        Site a(sites.a, sites.portA), b(sites.b, sites.portB);
        ASSERT_TRUE(a.start());
        ASSERT_TRUE(b.start());
        Counters c = exchange(b, "NODE-A", a.nodePort());
        ASSERT_EQ(c.code, 1) << c.error;
        for (Site* site : {&a, &b}) {
            for (const char* prefix : {"De A ", "De B "}) {
                auto [n, twice] = countPrefixed(*site, prefix);
                EXPECT_EQ(n, kBacklog) << prefix;
                EXPECT_FALSE(twice) << prefix;
            }
        }
        c = exchange(b, "NODE-A", a.nodePort());
        EXPECT_EQ(c.in + c.out, 0);
        ASSERT_TRUE(a.stop());
        ASSERT_TRUE(b.stop());
    }
    // The journals agree: each change once on each side.
    for (SiteFolder* folder : {&sites.a, &sites.b}) {
        EXPECT_EQ(server::core::testing::queryValue(
                      folder->log,
                      "SELECT COUNT(*) FROM MESSAGE_LOG WHERE MESSAGE_DESC LIKE "
                      "'Alta tipo de Telefono ''De _ %'"),
                  std::to_string(2 * kBacklog));
        EXPECT_EQ(
            server::core::testing::queryValue(folder->log, "SELECT COUNT(*) FROM FAILED_MESSAGES"),
            "0");
    }
}

TEST(NodeExchange, InAChainAChangeMadeAtOneEndReachesTheOtherThroughTheMiddleOnce) {
    // A <- B <- C: B is the client of A's link, C the client of B's.
    SiteFolder a, b, c;
    const uint16_t portA = FreePort(), portB = FreePort(), portC = FreePort();
    a.fresh();
    a.writeIni("NODE-A");
    {
        Site site(a, portA);
        ASSERT_TRUE(site.start());
        auto reply = site.call(request("BRANCHES_ADD", {{"NAME", "Casa Central"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        const std::string branch = reply.GetAsString("UUID");
        for (const char* node : {"NODE-A", "NODE-B", "NODE-C"}) {
            reply =
                site.call(nodeRequest("NODES_ADD", node, branch, std::string("Nodo ") + node, 0));
            ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        }
        reply = site.call(linkRequest("NODES_LINKS_ADD", static_cast<uint16_t>(portA + 1), kSecret,
                                      0, "LINK-AB", "NODE-A", "NODE-B"));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        reply = site.call(linkRequest("NODES_LINKS_ADD", static_cast<uint16_t>(portB + 1),
                                      "Clave BC", 0, "LINK-BC", "NODE-B", "NODE-C"));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        ASSERT_TRUE(site.stop());
    }
    b.copyFrom(a);
    b.writeIni("NODE-B");
    c.copyFrom(a);
    c.writeIni("NODE-C");
    Site siteA(a, portA), siteB(b, portB), siteC(c, portC);
    ASSERT_TRUE(siteA.start());
    ASSERT_TRUE(siteB.start());
    ASSERT_TRUE(siteC.start());
    auto r = siteC.call(request("PHONE_KINDS_ADD", {{"DESCRIPTION", "Hecho en C"}}));
    ASSERT_EQ(r.Code, 1) << r.GetAsString("ERROR_MSG");
    r = siteA.call(request("PHONE_KINDS_ADD", {{"DESCRIPTION", "Hecho en A"}}));
    ASSERT_EQ(r.Code, 1) << r.GetAsString("ERROR_MSG");

    // Two rounds: C with B, then B with A, then C with B again.
    for (int round = 0; round < 2; ++round) {
        Counters cb = exchange(siteC, "NODE-B", siteB.nodePort());
        ASSERT_EQ(cb.code, 1) << cb.error;
        Counters ba = exchange(siteB, "NODE-A", siteA.nodePort());
        ASSERT_EQ(ba.code, 1) << ba.error;
        Counters cb2 = exchange(siteC, "NODE-B", siteB.nodePort());
        ASSERT_EQ(cb2.code, 1) << cb2.error;
        EXPECT_EQ(cb.inError + cb.outError + ba.inError + ba.outError + cb2.inError + cb2.outError,
                  0);
        if (round == 1) {
            // Nothing travels a second time, nor back where it came from.
            EXPECT_EQ(cb.in + cb.out + ba.in + ba.out + cb2.in + cb2.out, 0);
        }
    }
    for (Site* site : {&siteA, &siteB, &siteC}) {
        auto all = phoneKinds(*site);
        EXPECT_EQ(std::count(all.begin(), all.end(), "Hecho en C"), 1);
        EXPECT_EQ(std::count(all.begin(), all.end(), "Hecho en A"), 1);
    }
    ASSERT_TRUE(siteA.stop());
    ASSERT_TRUE(siteB.stop());
    ASSERT_TRUE(siteC.stop());
}

// A peer on A's node port that claims to be node B of the link.
struct NodePortPeer {
    FrameClient client;
    protocol::TClientServerMessage call(protocol::TClientServerMessage r) {
        auto reply = replyTo(client, r, 30s);
        if (reply) return std::move(*reply);
        protocol::TClientServerMessage none;
        none.Code = -100;
        return none;
    }
    // Both login steps with that secret; the reply of the second.
    protocol::TClientServerMessage login(const std::string& secret) {
        auto hello = call(request("SERVERLOGIN", {{"NODE_UUID", "NODE-B"}, {"LINK_UUID", kLink}}));
        if (hello.Code != 1) return hello;
        const std::string proof =
            linkProof(secret, 'C', hello.GetAsString("CHALLENGE"), "NODE-B", kLink);
        return call(request("SERVERLOGIN", {{"NODE_UUID", "NODE-B"},
                                            {"LINK_UUID", kLink},
                                            {"PROOF", proof},
                                            {"CLIENT_CHALLENGE", "abc"}}));
    }
};

TEST(NodeExchange, TheNodePortTakesOnlyTheLoginUntilTheLinkSecretIsProvedAndThrottlesGuesses) {
    TwoSites sites;
    ASSERT_NO_FATAL_FAILURE(sites.SetUp());
    Site a(sites.a, sites.portA);
    ASSERT_TRUE(a.start());
    NodePortPeer peer;
    ASSERT_TRUE(peer.client.connect(a.nodePort(), 30s));

    // Before login nothing but the login passes.
    EXPECT_EQ(peer.call(request("NODE_JOURNAL_READ")).Code, 8);
    EXPECT_EQ(peer.call(request("PHONE_KINDS_INFO")).Code, 8);
    // A proof without a challenge, and wrong secrets: refused, one text.
    auto blind = peer.call(
        request("SERVERLOGIN", {{"NODE_UUID", "NODE-B"}, {"LINK_UUID", kLink}, {"PROOF", "00"}}));
    EXPECT_EQ(blind.Code, 4);
    for (int i = 0; i < 4; ++i) {
        auto wrong = peer.login("clave del enlace 1");  // case matters
        EXPECT_EQ(wrong.Code, 4);
        EXPECT_NE(wrong.GetAsString("ERROR_MSG").find("Nodo no autorizado."), std::string::npos);
    }
    EXPECT_EQ(peer.call(request("NODE_JOURNAL_READ")).Code, 8);
    // Past the free failures even the right secret waits for its turn.
    EXPECT_EQ(peer.login(kSecret).Code, 4);
    std::this_thread::sleep_for(1200ms);
    auto welcome = peer.login(kSecret);
    ASSERT_EQ(welcome.Code, 1) << welcome.GetAsString("ERROR_MSG");
    EXPECT_EQ(welcome.GetAsString("NODE_UUID"), "NODE-A");
    EXPECT_EQ(welcome.GetAsString("SERVER_PROOF"), linkProof(kSecret, 'S', "abc", "NODE-A", kLink));
    // Now the node may read A's journal (what did not come from B).
    auto read = peer.call(request("NODE_JOURNAL_READ"));
    EXPECT_EQ(read.Code, 1) << read.GetAsString("ERROR_MSG");
    // A failed login on the same connection leaves it logged out.
    EXPECT_EQ(peer.login("otra").Code, 4);
    EXPECT_EQ(peer.call(request("NODE_JOURNAL_READ")).Code, 8);

    // Another node of the network, or an unknown link, is refused.
    NodePortPeer stranger;
    ASSERT_TRUE(stranger.client.connect(a.nodePort(), 30s));
    auto hello =
        stranger.call(request("SERVERLOGIN", {{"NODE_UUID", "NODE-X"}, {"LINK_UUID", kLink}}));
    ASSERT_EQ(hello.Code, 1);
    auto refused = stranger.call(request(
        "SERVERLOGIN",
        {{"NODE_UUID", "NODE-X"},
         {"LINK_UUID", kLink},
         {"PROOF", linkProof(kSecret, 'C', hello.GetAsString("CHALLENGE"), "NODE-X", kLink)}}));
    EXPECT_EQ(refused.Code, 4);
    ASSERT_TRUE(a.stop());
}

TEST(NodeExchange, TheAutoConnectTaskExchangesOnItsOwn) {
    TwoSites sites;
    ASSERT_NO_FATAL_FAILURE(sites.SetUp());
    Site a(sites.a, sites.portA), b(sites.b, sites.portB);
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    auto r = a.call(request("PHONE_KINDS_ADD", {{"DESCRIPTION", "Automatico A"}}));
    ASSERT_EQ(r.Code, 1) << r.GetAsString("ERROR_MSG");
    // B is the link's client node: its link row asks for a connection
    // every minute, the first one at once.
    r = b.call(linkRequest("NODES_LINKS_UPDATE", a.nodePort(), kSecret, 1));
    ASSERT_EQ(r.Code, 1) << r.GetAsString("ERROR_MSG");
    bool arrived = false;
    for (int i = 0; i < 100 && !arrived; ++i) {
        auto all = phoneKinds(b);
        arrived = std::count(all.begin(), all.end(), "Automatico A") == 1;
        if (!arrived) std::this_thread::sleep_for(300ms);
    }
    EXPECT_TRUE(arrived);
    ASSERT_TRUE(a.stop());
    ASSERT_TRUE(b.stop());
    // The task's stored request holds no secret.
    const auto tasks = server::core::testing::queryRows(
        sites.b.base,
        std::string("SELECT COUNT(*) FROM SYSTEM_CRON_TASKS WHERE UUID = '") + kLink + "'");
    EXPECT_EQ(tasks, std::vector<std::string>{"1"});
    server::db::ConnectionParams params;
    params.database = sites.b.base;
    server::db::Attachment attachment = server::db::Attachment::open(params);
    {
        server::db::DbTransaction tx(attachment);
        server::db::TInterfaseDataset q(tx, "SELECT PROGRAM_MESSAGE FROM SYSTEM_CRON_TASKS");
        q.Open();
        ASSERT_FALSE(q.Eof());
        protocol::ByteStream bytes;
        q.ReadBlobToStream(0, bytes);
        q.Close();
        bytes.seek(0);
        protocol::TClientServerMessage task;
        task.Deserialize(bytes);
        EXPECT_EQ(task.GetAsString("Server"), "REMOTE_CONECTION_DO_CONNECT_ONDEMAND");
        EXPECT_FALSE(task.HasParam("PASSWORD"));
        tx.rollback();
    }
    attachment.detach();
}

// A site installed from the package that "Crear base de datos" makes at the
// central site (SYSTEM_CREATE_DB: its two databases unzipped into the new
// site's folder, its node in its INI) exchanges from where the package
// left: its first exchange receives only what the central site wrote after
// the package, and nothing the package already held waits as pending.
TEST(NodeExchange, ASiteInstalledFromItsPackageReceivesOnlyWhatCameAfterIt) {
    SiteFolder a, b;
    const uint16_t portA = FreePort(), portB = FreePort();
    a.fresh();
    a.writeIni("NODE-A");
    Site central(a, portA);
    ASSERT_TRUE(central.start());
    auto reply = central.call(request("BRANCHES_ADD", {{"NAME", "Casa Central"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string home = reply.GetAsString("UUID");
    reply = central.call(request("BRANCHES_ADD", {{"NAME", "Sucursal Sur"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string south = reply.GetAsString("UUID");
    reply = central.call(nodeRequest("NODES_ADD", "NODE-A", home, "Nodo Central", 1));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    reply = central.call(nodeRequest("NODES_ADD", "NODE-B", south, "Nodo Sur", 0));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    reply =
        central.call(linkRequest("NODES_LINKS_ADD", static_cast<uint16_t>(portA + 1), kSecret, 0));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    for (const char* kind : {"Fijo", "Movil"}) {
        reply = central.call(request("PHONE_KINDS_ADD", {{"DESCRIPTION", kind}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }

    ASSERT_TRUE(installFromPackage(central, "NODE-B", b));

    reply = central.call(request("PHONE_KINDS_ADD", {{"DESCRIPTION", "Despues del paquete"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    Site site(b, portB);
    ASSERT_TRUE(site.start());
    const auto has = [](const std::vector<std::string>& kinds, const std::string& kind) {
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    };
    auto kinds = phoneKinds(site);
    EXPECT_TRUE(has(kinds, "Fijo"));
    EXPECT_TRUE(has(kinds, "Movil"));
    EXPECT_FALSE(has(kinds, "Despues del paquete"));

    Counters c = exchange(site, "NODE-A", central.nodePort());
    ASSERT_EQ(c.code, 1) << c.error;
    EXPECT_EQ(c.in, 1);  // the add after the package
    EXPECT_EQ(c.inError, 0);
    EXPECT_EQ(c.out, 1);  // the new site's login
    EXPECT_EQ(c.outError, 0);
    kinds = phoneKinds(site);
    EXPECT_TRUE(has(kinds, "Despues del paquete"));
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "Fijo"), 1);
    auto pending = site.call(request("PENDANT_MESSAGES_INFO"));
    ASSERT_EQ(pending.Code, 1) << pending.GetAsString("ERROR_MSG");
    EXPECT_TRUE(column(pending, "UUID").empty());

    // A second exchange finds nothing new.
    c = exchange(site, "NODE-A", central.nodePort());
    ASSERT_EQ(c.code, 1) << c.error;
    EXPECT_EQ(c.in + c.out, 0);
    EXPECT_TRUE(site.stop());
    EXPECT_TRUE(central.stop());
}

// A position that cannot be written stops the exchange with a Spanish
// text (the engine's own stays in the server's log), on the side that
// pulls as on the side that is pushed to. The entry handled before it
// waits as pending, and both sides list it in their processed-messages
// report with its result, once: the next exchange knows it and lists
// nothing more.
// At A another transaction (a session's free SQL, left open) holds the row
// that a change of B updates, past the lock wait: the replay is no refusal.
// The exchange stops at that change, its error names the change and why,
// A lists it among its processed messages as not processed, nothing is
// pending, and B's later change waits behind it; once the row is let go,
// the next exchange applies both, once.
TEST(NodeExchange, AChangeMeetingARowHeldPastTheLockWaitWaitsForTheNextExchange) {
    TwoSites sites;
    ASSERT_NO_FATAL_FAILURE(sites.SetUp());
    Site a(sites.a, sites.portA), b(sites.b, sites.portB);
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    auto added = b.call(request("PHONE_KINDS_ADD", {{"DESCRIPTION", "Compartido"}}));
    ASSERT_EQ(added.Code, 1) << added.GetAsString("ERROR_MSG");
    const std::string kind = added.GetAsString("UUID");
    Counters c = exchange(b, "NODE-A", a.nodePort());
    ASSERT_EQ(c.code, 1) << c.error;

    auto changed =
        b.call(request("PHONE_KINDS_UPDATE", {{"UUID", kind}, {"DESCRIPTION", "Cambiado en B"}}));
    ASSERT_EQ(changed.Code, 1) << changed.GetAsString("ERROR_MSG");
    auto after = b.call(request("PHONE_KINDS_ADD", {{"DESCRIPTION", "Despues en B"}}));
    ASSERT_EQ(after.Code, 1) << after.GetAsString("ERROR_MSG");

    FrameClient holder;
    ASSERT_TRUE(holder.connect(a.port, 60s));
    auto login = replyTo(holder, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "kotar"}}));
    ASSERT_TRUE(login && login->Code == 1);
    auto held = replyTo(holder, request("SQL_EXEC", {{"TRANSACTION_UUID", "T"},
                                                     {"SQL",
                                                      "UPDATE PHONE_KINDS SET DESCRIPTION "
                                                      "= 'Retenido en A' WHERE UUID = '" +
                                                          kind + "'"}}));
    ASSERT_TRUE(held && held->Code == 1) << (held ? held->GetAsString("ERROR_MSG") : "");

    c = exchange(b, "NODE-A", a.nodePort());
    std::cout << "[ figure   ] held past the lock wait: " << countersText(c) << std::endl;
    EXPECT_EQ(c.code, 4);
    EXPECT_EQ(c.inError + c.outError, 0);
    EXPECT_NE(c.error.find(protocol::utf8ToLatin1("no se aplicó")), std::string::npos) << c.error;
    EXPECT_NE(c.error.find(protocol::utf8ToLatin1("otra transacción retiene")), std::string::npos)
        << c.error;
    // Named by its description and its journal key.
    EXPECT_NE(c.error.find("PHONE_KINDS_UPDATE"), std::string::npos) << c.error;
    EXPECT_TRUE(pendingMessages(a).empty());
    std::vector<std::string> notProcessed;
    for (const ProcessedReportRow& row : processedReport(a))
        if (row.kind == "Recibido" && row.status == "F") notProcessed.push_back(row.description);
    ASSERT_EQ(notProcessed.size(), 1u);
    EXPECT_NE(notProcessed[0].find("PHONE_KINDS_UPDATE"), std::string::npos) << notProcessed[0];
    std::vector<std::string> atA = phoneKinds(a);
    EXPECT_EQ(std::count(atA.begin(), atA.end(), "Despues en B"), 0);

    auto rolledBack = replyTo(holder, request("SQL_ROLLBACK", {{"TRANSACTION_UUID", "T"}}));
    ASSERT_TRUE(rolledBack && rolledBack->Code == 1);
    c = exchange(b, "NODE-A", a.nodePort());
    EXPECT_EQ(c.code, 1) << c.error;
    EXPECT_EQ(c.inError + c.outError, 0);
    atA = phoneKinds(a);
    EXPECT_EQ(std::count(atA.begin(), atA.end(), "Cambiado en B"), 1);
    EXPECT_EQ(std::count(atA.begin(), atA.end(), "Despues en B"), 1);
    EXPECT_EQ(std::count(atA.begin(), atA.end(), "Retenido en A"), 0);
    EXPECT_TRUE(pendingMessages(a).empty());
    EXPECT_TRUE(b.stop());
    EXPECT_TRUE(a.stop());
}

TEST(NodeExchange, AnEntryWhosePositionCannotBeWrittenIsReportedInSpanish) {
    struct Case {
        const char* what;
        bool atPuller;  // the position fails at B (pulling) or at A (pushed to)
    };
    for (const Case& test : {Case{"the pulling side", true}, Case{"the side pushed to", false}}) {
        SCOPED_TRACE(test.what);
        TwoSites sites;
        ASSERT_NO_FATAL_FAILURE(sites.SetUp());
        // The engine refuses the position with a text of its own.
        server::core::testing::execAll(
            test.atPuller ? sites.b.base : sites.a.base,
            {"CREATE TRIGGER SYSCONFIG_NO_POSITION FOR SYSCONFIG BEFORE INSERT OR UPDATE AS "
             "BEGIN IF (NEW.\"KEY\" STARTING WITH '/CONNECTIONS/NODES/') THEN NEW.\"VALUE\" = "
             "1 / 0; END"});
        Site a(sites.a, sites.portA), b(sites.b, sites.portB);
        ASSERT_TRUE(a.start());
        ASSERT_TRUE(b.start());
        Counters c = exchange(b, "NODE-A", a.nodePort());
        EXPECT_EQ(c.code, 4);
        EXPECT_NE(c.error.find(protocol::utf8ToLatin1("La base de datos no pudo completar la "
                                                      "operación")),
                  std::string::npos)
            << c.error;
        for (const char* english : {"divide", "arithmetic", "Integer", "exception"})
            EXPECT_EQ(c.error.find(english), std::string::npos) << c.error;
        // One login each way: A's reaches B, or B's reaches A, and is refused.
        Site& refusing = test.atPuller ? b : a;
        Site& sending = test.atPuller ? a : b;
        EXPECT_EQ(test.atPuller ? c.in : c.out, 1);
        EXPECT_EQ(test.atPuller ? c.inError : c.outError, 1);
        EXPECT_EQ(pendingMessages(refusing).size(), 1u);
        const auto listed = [](Site& site, const std::string& kind) {
            std::vector<std::string> statuses;
            for (const ProcessedReportRow& row : processedReport(site))
                if (row.kind == kind) statuses.push_back(row.status);
            return statuses;
        };
        EXPECT_EQ(listed(refusing, "Recibido"), std::vector<std::string>{"F"});
        EXPECT_EQ(listed(sending, "Enviado"), std::vector<std::string>{"F"});

        // The next exchange knows the entry: nothing more is listed.
        c = exchange(b, "NODE-A", a.nodePort());
        EXPECT_EQ(c.code, 4);
        EXPECT_EQ(test.atPuller ? c.inError : c.outError, 0);
        EXPECT_EQ(listed(refusing, "Recibido"), std::vector<std::string>{"F"});
        EXPECT_EQ(listed(sending, "Enviado"), std::vector<std::string>{"F"});
        EXPECT_TRUE(b.stop());
        EXPECT_TRUE(a.stop());
    }
}

}  // namespace
}  // namespace server::sites
