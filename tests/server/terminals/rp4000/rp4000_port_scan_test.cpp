// The RP4000 port scan over candidate ports given by the test (no port of
// the machine is touched): a port that cannot be opened and a silent line
// are passed over, a terminal behind an echoing adapter is found; with no
// terminal the scan ends after one wait per port. And the command that
// runs it, found and not found.

#include "server/terminals/rp4000/rp4000_port_scan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "server/terminals/rp4000/rp4000_families.h"
#include "tests/server/terminals/terminal_world.h"
#include "tests/sim/rp4000/rp4000_simulator.h"

namespace server::terminals::rp4000 {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(Rp4000PortScan, FindsTheTerminalPastMissingAndSilentPorts) {
    sim::Rp4000Simulator silent;
    silent.faults().hang = true;
    sim::Rp4000Simulator echoing({7});
    echoing.setEcho(true);
    const std::vector<std::string> ports = {"/nonexistent/ttyRP0", silent.port(), echoing.port()};
    EXPECT_EQ(FindRp4000Port(ports, 500ms), echoing.port());
    EXPECT_EQ(silent.received(), std::vector<std::string>{"S0030002FA"});
    EXPECT_EQ(echoing.received(), std::vector<std::string>{"S0030002FA"});
}

TEST(Rp4000PortScan, EndsWhenNoTerminalAnswers) {
    sim::Rp4000Simulator silent;
    silent.faults().hang = true;
    const auto start = Steady::now();
    EXPECT_EQ(FindRp4000Port({"/nonexistent/ttyRP0", silent.port(), silent.port()}, 300ms),
              std::nullopt);
    EXPECT_LT(Steady::now() - start, 5s);
    EXPECT_EQ(FindRp4000Port({}, 300ms), std::nullopt);
}

TEST(Rp4000PortScan, TheCommandAnswersThePortOrThatNoneWasFound) {
    sim::Rp4000Simulator terminal;
    sim::Rp4000Simulator silent;
    silent.faults().hang = true;
    std::vector<std::string> candidates = {silent.port(), terminal.port()};
    ClockModelTable table;
    addRp4000Families(
        table, [&] { return candidates; }, 300ms);
    testing::TerminalWorld world(table.families());

    const auto found = world.run(testing::request("MULTI_CLOCK_FIND_PORT"));
    EXPECT_EQ(found.Code, 1) << found.GetAsString("ERROR_MSG");
    EXPECT_EQ(found.GetAsString("PORT"), terminal.port());
    EXPECT_EQ(found.GetAsString("ANSWER"),
              "Se ha encontrado el fichero en el puerto " + terminal.port());

    candidates = {silent.port()};
    const auto none = world.run(testing::request("MULTI_CLOCK_FIND_PORT"));
    EXPECT_EQ(none.Code, 6);
    EXPECT_EQ(none.GetAsString("ERROR_MSG"), "No se ha encontrado el fichero.");
}

}  // namespace
}  // namespace server::terminals::rp4000
