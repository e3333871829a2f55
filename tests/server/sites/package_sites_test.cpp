// Three sites of one network, each a Server process on loopback: A (the
// central site) makes the network (three branches, three nodes, links
// A<-B, A<-C and B->C), C starts from a full copy of A's two databases and
// B from the package A makes for it ("Crear base de datos"). Both journals
// that B's copy came from hold rows older than the exchange's overlap. The
// installed site's first exchange with each of the others receives only
// what its copy lacks: nothing waits as pending, nothing is applied twice,
// and the three sites end with the same rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/ascii.h"
#include "server/core/journal/message_log.h"
#include "tests/server/sites/site_processes.h"

namespace server::sites {
namespace {

using namespace site_testing;

constexpr int64_t kHourMs = 60 * 60 * 1000;

// Moves what the stopped site journaled, and how far it holds every peer's
// journal, an hour back: as if it all happened an hour ago, well before the
// exchange's overlap.
void ageJournal(SiteFolder& site) {
    server::core::testing::execAll(site.log,
                                   {"UPDATE MESSAGE_LOG SET PROCESS_DATETIME = DATEADD(-1 HOUR TO "
                                    "PROCESS_DATETIME)"});
    const auto positions = server::core::testing::queryRows(
        site.base,
        "SELECT TRIM(\"KEY\"), TRIM(\"VALUE\") FROM SYSCONFIG WHERE ROOT = 'S' AND OWNER = "
        "'SYSTEM' AND \"KEY\" STARTING WITH '/CONNECTIONS/NODES/'");
    for (const std::string& row : positions) {
        const size_t bar = row.find('|');
        ASSERT_NE(bar, std::string::npos) << row;
        protocol::DateTime time;
        int32_t id = 0;
        ASSERT_TRUE(server::core::journal::parseReplicationPosition(row.substr(bar + 1), time, &id))
            << row;
        const std::string moved = server::core::journal::formatReplicationPosition(
            protocol::DateTime::fromMilliseconds(time.milliseconds() - kHourMs), id);
        server::core::testing::execAll(
            site.base,
            {"UPDATE SYSCONFIG SET \"VALUE\" = '" + moved +
             "' WHERE ROOT = 'S' AND OWNER = 'SYSTEM' AND \"KEY\" = '" + row.substr(0, bar) + "'"});
    }
}

void addPhoneKind(Site& site, const std::string& kind) {
    auto r = site.call(request("PHONE_KINDS_ADD", {{"DESCRIPTION", kind}}));
    ASSERT_EQ(r.Code, 1) << kind << ": " << r.GetAsString("ERROR_MSG");
}

// The kinds of the changes the package held: a site installed from it
// never receives one of them again.
const std::vector<std::string> kHeldByThePackage = {"Fijo", "Movil", "De A"};

// Runs the three sites. With `exchangedBefore`, C and A exchanged once
// before the package was made (so A, and the package, hold how far C's
// journal reached); without it, they never met before.
void runThreeSites(bool exchangedBefore) {
    SiteFolder a, b, c;
    const uint16_t portA = FreePort(), portB = FreePort(), portC = FreePort();
    a.fresh();
    a.writeIni("NODE-A");
    {
        Site site(a, portA);
        ASSERT_TRUE(site.start());
        std::string branches[3];
        const char* names[3] = {"Casa Central", "Sucursal Sur", "Sucursal Norte"};
        for (int i = 0; i < 3; ++i) {
            auto reply = site.call(request("BRANCHES_ADD", {{"NAME", names[i]}}));
            ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
            branches[i] = reply.GetAsString("UUID");
        }
        auto reply = site.call(nodeRequest("NODES_ADD", "NODE-A", branches[0], "Nodo Central", 1));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        reply = site.call(nodeRequest("NODES_ADD", "NODE-B", branches[1], "Nodo Sur", 0));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        reply = site.call(nodeRequest("NODES_ADD", "NODE-C", branches[2], "Nodo Norte", 0));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        const auto nodePort = [](uint16_t port) { return static_cast<uint16_t>(port + 1); };
        reply = site.call(linkRequest("NODES_LINKS_ADD", nodePort(portA), kSecret, 0, "LINK-AB",
                                      "NODE-A", "NODE-B"));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        reply = site.call(linkRequest("NODES_LINKS_ADD", nodePort(portA), "Clave AC", 0, "LINK-AC",
                                      "NODE-A", "NODE-C"));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        reply = site.call(linkRequest("NODES_LINKS_ADD", nodePort(portC), "Clave BC", 0, "LINK-BC",
                                      "NODE-C", "NODE-B"));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        ASSERT_NO_FATAL_FAILURE(addPhoneKind(site, "Fijo"));
        ASSERT_NO_FATAL_FAILURE(addPhoneKind(site, "Movil"));
        ASSERT_TRUE(site.stop());
    }
    // C: a full copy of A's files.
    c.copyFrom(a);
    c.writeIni("NODE-C");
    {
        Site siteA(a, portA), siteC(c, portC);
        ASSERT_TRUE(siteA.start());
        ASSERT_TRUE(siteC.start());
        ASSERT_NO_FATAL_FAILURE(addPhoneKind(siteA, "De A"));
        ASSERT_NO_FATAL_FAILURE(addPhoneKind(siteC, "De C"));
        if (exchangedBefore) {
            Counters ca = exchange(siteC, "NODE-A", siteA.nodePort());
            ASSERT_EQ(ca.code, 1) << ca.error;
            EXPECT_EQ(ca.inError + ca.outError, 0) << countersText(ca);
        }
        ASSERT_TRUE(siteA.stop());
        ASSERT_TRUE(siteC.stop());
    }
    ageJournal(a);
    ageJournal(c);

    Site siteA(a, portA), siteC(c, portC);
    ASSERT_TRUE(siteA.start());
    ASSERT_TRUE(siteC.start());
    // B: installed from A's package.
    ASSERT_TRUE(installFromPackage(siteA, "NODE-B", b));
    ASSERT_NO_FATAL_FAILURE(addPhoneKind(siteA, "Despues del paquete"));
    ASSERT_NO_FATAL_FAILURE(addPhoneKind(siteC, "De C tras el paquete"));
    // The package holds how far A had C's journal, where B reads it.
    EXPECT_EQ(
        server::core::testing::queryValue(
            b.base, "SELECT COUNT(*) FROM SYSCONFIG WHERE \"KEY\" = '/CONNECTIONS/NODES/NODE-C'"),
        exchangedBefore ? "1" : "0");
    Site siteB(b, portB);
    ASSERT_TRUE(siteB.start());

    // The installed site's first exchange with each of the others.
    Counters bc = exchange(siteB, "NODE-C", siteC.nodePort());
    std::printf("B with C, first exchange: %s\n", countersText(bc).c_str());
    ASSERT_EQ(bc.code, 1) << bc.error;
    EXPECT_EQ(bc.inError, 0) << countersText(bc);
    EXPECT_EQ(bc.outError, 0) << countersText(bc);
    EXPECT_TRUE(pendingMessages(siteB).empty());
    EXPECT_TRUE(pendingMessages(siteC).empty());
    Counters ba = exchange(siteB, "NODE-A", siteA.nodePort());
    std::printf("B with A, first exchange: %s\n", countersText(ba).c_str());
    ASSERT_EQ(ba.code, 1) << ba.error;
    EXPECT_EQ(ba.inError + ba.outError, 0) << countersText(ba);
    EXPECT_TRUE(pendingMessages(siteB).empty());
    EXPECT_TRUE(pendingMessages(siteA).empty());

    // Nothing the package held came to B again: B received C's and A's
    // later changes and logins only.
    for (const ProcessedReportRow& row : processedReport(siteB)) {
        if (row.kind != "Recibido") continue;
        const std::string& description = row.description;
        for (const std::string& held : kHeldByThePackage)
            EXPECT_EQ(description.find("'" + held + "'"), std::string::npos) << description;
        EXPECT_EQ(description.find("Sucursal"), std::string::npos) << description;
        EXPECT_EQ(description.find("Nodo"), std::string::npos) << description;
        EXPECT_EQ(description.find("Link"), std::string::npos) << description;
    }

    // C and A meet too; then a second round moves nothing.
    Counters ca = exchange(siteC, "NODE-A", siteA.nodePort());
    ASSERT_EQ(ca.code, 1) << ca.error;
    EXPECT_EQ(ca.inError + ca.outError, 0) << countersText(ca);
    for (int round = 0; round < 2; ++round) {
        bc = exchange(siteB, "NODE-C", siteC.nodePort());
        ba = exchange(siteB, "NODE-A", siteA.nodePort());
        ca = exchange(siteC, "NODE-A", siteA.nodePort());
        for (const Counters* counters : {&bc, &ba, &ca}) {
            ASSERT_EQ(counters->code, 1) << counters->error;
            EXPECT_EQ(counters->inError + counters->outError, 0) << countersText(*counters);
        }
    }
    EXPECT_EQ(bc.in + bc.out + ba.in + ba.out + ca.in + ca.out, 0)
        << countersText(bc) << countersText(ba) << countersText(ca);

    // The three sites hold the same rows, each once, and nothing waits.
    const std::vector<std::string> kinds = {
        "De A", "De C", "De C tras el paquete", "Despues del paquete", "Fijo", "Movil"};
    const std::vector<std::string> atA = phoneKinds(siteA);
    for (Site* site : {&siteA, &siteB, &siteC}) {
        const std::vector<std::string> all = phoneKinds(*site);
        EXPECT_EQ(all, atA);
        for (const std::string& kind : kinds)
            EXPECT_EQ(std::count(all.begin(), all.end(), kind), 1) << kind;
        auto nodes = site->call(request("NODES_INFO"));
        EXPECT_EQ(column(nodes, "UUID"), (std::vector<std::string>{"NODE-A", "NODE-B", "NODE-C"}));
        auto branches = site->call(request("BRANCHES_INFO"));
        EXPECT_EQ(column(branches, "NAME"),
                  (std::vector<std::string>{"Casa Central", "Sucursal Norte", "Sucursal Sur"}));
        EXPECT_TRUE(pendingMessages(*site).empty());
    }
    EXPECT_TRUE(siteB.stop());
    EXPECT_TRUE(siteC.stop());
    EXPECT_TRUE(siteA.stop());
}

TEST(PackageSites, AnInstalledSiteMeetsASiteItsMakerNeverExchangedWith) {
    runThreeSites(false);
}

TEST(PackageSites, AnInstalledSiteMeetsASiteItsMakerExchangedWithBefore) {
    runThreeSites(true);
}

}  // namespace
}  // namespace server::sites
