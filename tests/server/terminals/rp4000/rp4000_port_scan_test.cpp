// The RP4000 port scan over candidate ports given by the test (no port of
// the machine is touched): a port that cannot be opened and a silent line
// are passed over, a terminal behind an echoing adapter is found; with no
// terminal the scan ends after one wait per port.

#include "server/terminals/rp4000/rp4000_port_scan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace server::terminals::rp4000
