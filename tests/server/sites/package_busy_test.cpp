// A node package made while its maker is written to: A (the central site)
// makes D's package while two sessions add phone kinds at A as fast as
// they are answered. D, installed from it, exchanges with A, and E (linked
// only through D) with D. The package holds data and journal of one
// moment: nothing is refused, nothing waits as pending, and the three
// sites end with the same rows. Five runs, each a test of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/server/app/busy_writer.h"
#include "tests/server/sites/site_processes.h"

namespace server::sites {
namespace {

using namespace site_testing;
using server::app::testing::BusyWriter;

// One package per run; the runs are separate tests, so that they run side
// by side with the rest of the suite.
class BusyMaker : public ::testing::TestWithParam<int> {};

TEST_P(BusyMaker, APackageMadeWhileTheMakerIsWrittenToHoldsOneMoment) {
    SiteFolder a, d, e;
    const uint16_t portA = FreePort();
    a.fresh();
    a.writeIni("NODE-A");
    {
        Site site(a, portA);
        ASSERT_TRUE(site.start());
        std::string branches[3];
        const char* names[3] = {"Casa Central", "Sucursal Sur", "Sucursal Este"};
        for (int i = 0; i < 3; ++i) {
            auto reply = site.call(request("BRANCHES_ADD", {{"NAME", names[i]}}));
            ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
            branches[i] = reply.GetAsString("UUID");
        }
        for (auto [node, branch, name, type] :
             {std::tuple{"NODE-A", 0, "Nodo Central", 1}, std::tuple{"NODE-D", 1, "Nodo Sur", 0},
              std::tuple{"NODE-E", 2, "Nodo Este", 0}}) {
            auto reply = site.call(nodeRequest("NODES_ADD", node, branches[branch], name, type));
            ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        }
        // D reaches A; E reaches D only.
        auto reply = site.call(linkRequest("NODES_LINKS_ADD", site.nodePort(), kSecret, 0,
                                           "LINK-AD", "NODE-A", "NODE-D"));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        reply = site.call(linkRequest("NODES_LINKS_ADD", site.nodePort(), "Clave DE", 0, "LINK-DE",
                                      "NODE-D", "NODE-E"));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        ASSERT_TRUE(site.stop());
    }
    // E: a copy of A as it is now.
    e.copyFrom(a);
    e.writeIni("NODE-E");

    Site siteA(a, portA);
    ASSERT_TRUE(siteA.start());
    {
        BusyWriter first(portA, "Carga a", "kotar"), second(portA, "Carga b", "kotar");
        ASSERT_TRUE(first.added(3) && second.added(3));
        ASSERT_TRUE(installFromPackage(siteA, "NODE-D", d));
        first.stop();
        second.stop();
        EXPECT_EQ(first.failures() + second.failures(), 0);
        std::printf("%d kinds added while the package was made\n", first.count() + second.count());
    }
    Site siteD(d, FreePort()), siteE(e, FreePort());
    ASSERT_TRUE(siteD.start());
    ASSERT_TRUE(siteE.start());

    const Counters da = exchange(siteD, "NODE-A", siteA.nodePort());
    ASSERT_EQ(da.code, 1) << da.error;
    const Counters ed = exchange(siteE, "NODE-D", siteD.nodePort());
    ASSERT_EQ(ed.code, 1) << ed.error;
    const size_t pending = pendingMessages(siteA).size() + pendingMessages(siteD).size() +
                           pendingMessages(siteE).size();
    const std::vector<std::string> atA = phoneKinds(siteA);
    const std::vector<std::string> atD = phoneKinds(siteD);
    const std::vector<std::string> atE = phoneKinds(siteE);
    std::printf("D with A %s, E with D %s, pending %zu, kinds A %zu D %zu E %zu\n",
                countersText(da).c_str(), countersText(ed).c_str(), pending, atA.size(), atD.size(),
                atE.size());
    EXPECT_EQ(da.inError + da.outError, 0) << countersText(da);
    EXPECT_EQ(ed.inError + ed.outError, 0) << countersText(ed);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(atD, atA);
    EXPECT_EQ(atE, atA);
    EXPECT_TRUE(siteE.stop());
    EXPECT_TRUE(siteD.stop());
    EXPECT_TRUE(siteA.stop());
}

INSTANTIATE_TEST_SUITE_P(PackageSites, BusyMaker, ::testing::Range(0, 5));

}  // namespace
}  // namespace server::sites
