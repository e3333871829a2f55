// A company's terminals polled for real: two simulated terminals on
// loopback, their punches stored once through the company's punch command
// and pushed to the company's session, their clocks corrected, the export
// file written; a terminal that drops mid-download keeps its punches
// unread until a later download stores them once; stopping the server
// while a terminal hangs ends within a bounded time.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/terminals/terminal_world.h"
#include "tests/sim/sim_endpoints.h"

namespace server::terminals {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::TerminalWorld;

// Runs the polling controller against simulated terminals on loopback TCP and checks both ends:
// what the simulator counts as read and what the company's database holds. Each test loads a
// simulator with punches, adds a terminal at the endpoint's address, makes its download due now
// and starts the controller. The test then waits on the simulated side, and stops the controller
// before it counts rows. Faults are set before the start, so polling meets them from its first
// connection.
std::string address(const sim::SimTcpEndpoint& endpoint) {
    return "127.0.0.1:" + std::to_string(endpoint.port());
}

// COUNT(*) gives one row even for a clock without punches, so the conversion gets "0" and not an
// empty text. A punch stored twice would raise the count.
int storedPunches(TerminalWorld& world, int clock) {
    return std::stoi(server::core::testing::queryValue(
        world.company.MainDatabase(),
        "SELECT COUNT(*) FROM EMPLOYEE_ACCESSES WHERE CLOCK_NUMBER = " + std::to_string(clock)));
}

TEST(Polling, TwoTerminalsAreReadOnceCorrectedPushedAndExported) {
    TerminalWorld world;
    sim::SimLineProtocol first, second;
    sim::SimTcpEndpoint firstEndpoint(first), secondEndpoint(second);
    for (int i = 0; i < 5; ++i) {
        first.state().addPunch(10 + i, {2024, 3, 1, 8, i, 0, 0});
        second.state().addPunch(20 + i, {2024, 3, 1, 9, i, 0, 0});
    }
    second.state().addPunch(99, {2024, 13, 1, 9, 0, 0, 0});  // not a date: skipped
    first.state().setClockOffset(-45s);
    auto& a = world.addTerminal(1, address(firstEndpoint), "1");
    auto& b = world.addTerminal(2, address(secondEndpoint), "2");
    // Works on a copy of the row, so the fields addTerminal filled stay as they were when the
    // export settings are applied.
    ClockDeviceRow exporting = a.Row();
    exporting.autoExport = true;
    // Card 10 read from clock 1 becomes the line "00010 1": five digits of card, a space, then the
    // clock.
    exporting.EXPORT_MASK = "TTTTT C";
    exporting.EXPORT_FILENAME = "terminal1.txt";
    a.ApplyRow(exporting);
    for (TMultiClockDevice* d : {&a, &b}) {
        d->SetNextDownload(protocol::DateTime::now());
        d->SetNextVerify(protocol::DateTime::now());
    }
    world.controller->Start();

    // Waits for the downloads and the clock correction together, as either may finish last. The
    // second terminal must reach 6, because its impossible date is read too, though only 5 rows
    // are stored.
    ASSERT_TRUE(eventually([&] {
        return first.state().readCount() == 5 && second.state().readCount() == 6 &&
               first.state().clockSets() == 1;
    }));
    world.controller->Stop();
    EXPECT_EQ(storedPunches(world, 1), 5);
    EXPECT_EQ(storedPunches(world, 2), 5);
    EXPECT_LT(std::chrono::abs(first.state().clockOffset()), 2s);
    EXPECT_EQ(second.state().clockSets(), 0);  // on time: left alone

    int punchPushes = 0;
    for (const auto& m : world.client.connection->messages()) {
        if (m.Code == 0 && m.GetAsString("Server") == "EMPLOYEE_ACCESSES_ADD") ++punchPushes;
    }
    EXPECT_EQ(punchPushes, 10);
    // Binary mode keeps each "\r\n" as written, so the comparison covers the line ends.
    std::ifstream in(world.folder() / "export" / "terminal1.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "00010 1\r\n00011 1\r\n00012 1\r\n00013 1\r\n00014 1\r\n");
}

TEST(Polling, ATerminalThatDropsMidDownloadIsStoredOnceByALaterDownload) {
    TerminalWorld world;
    sim::SimLineProtocol terminal;
    sim::SimTcpEndpoint endpoint(terminal);
    for (int i = 0; i < 4; ++i) terminal.state().addPunch(30 + i, {2024, 3, 1, 7, i, 0, 0});
    endpoint.faults().dropAtAnswer = 1;
    endpoint.faults().dropAfterBytes = 40;
    auto& device = world.addTerminal(3, address(endpoint), "3");
    device.SetNextDownload(protocol::DateTime::now());
    world.controller->Start();
    ASSERT_TRUE(eventually([&] { return terminal.state().readCount() == 4; }));
    world.controller->Stop();
    // At least two answers show that the download went on after the one cut at 40 bytes.
    EXPECT_GE(endpoint.answers(), 2);
    EXPECT_EQ(storedPunches(world, 3), 4);
}

TEST(Polling, StoppingWhileATerminalHangsEndsInBoundedTime) {
    TerminalWorld world;
    sim::SimLineProtocol terminal;
    sim::SimTcpEndpoint endpoint(terminal);
    terminal.state().addPunch(1, {2024, 3, 1, 7, 0, 0, 0});
    endpoint.faults().hang = true;
    auto& device = world.addTerminal(4, address(endpoint), "4");
    device.SetNextDownload(protocol::DateTime::now());
    world.controller->Start();
    // Without this wait Stop could run before the terminal was reached, and the time limit would
    // prove nothing about a hang.
    ASSERT_TRUE(eventually([&] { return endpoint.connections() > 0; }));
    const auto start = std::chrono::steady_clock::now();
    world.controller->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(storedPunches(world, 4), 0);
}

}  // namespace
}  // namespace server::terminals
