// RP4000 terminals in a company: polled on their line, each pushed punch
// stored once in the company's database under its own terminal; the
// commands find a terminal by its clock number (DOWNLOAD_NOW); and the
// port scan command, found and not found.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "server/terminals/rp4000/rp4000_families.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/terminals/terminal_world.h"
#include "tests/sim/rp4000/rp4000_simulator.h"

namespace server::terminals::rp4000 {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::request;
using testing::TerminalWorld;

// Runs RP4000 terminals on a simulated line through the same controller and commands a company
// uses. The family built here goes into the TerminalWorld, rows added to its controller name the
// simulator's port, and results are read from the simulator, the replies and the database. Only
// the polling test starts the controller; the command tests get their results from the command
// alone.
std::vector<ClockFamily> rp4000Family(PortCandidates candidates = {}) {
    ClockModelTable table;
    addRp4000Families(table, std::move(candidates), 300ms);
    return table.families();
}

TMultiClockDevice& addLineTerminal(TerminalWorld& world, const std::string& port, int32_t clock) {
    ClockDeviceRow row;
    row.UUID = "RP-" + std::to_string(clock);
    row.DESCRIPTION = "Reloj " + std::to_string(clock);
    row.CLOCK_NUMBER = clock;
    row.DEVICE_MODEL = "RP4000";
    row.COM_PORT = port;
    row.STATUS = "A";
    // A one-second interval lets punches missed by one download be taken by another within the
    // test's wait.
    row.downloadIntervalSeconds = 1;
    row.verifyIntervalSeconds = 600;
    TMultiClockDevice* device = world.controller->AddRow(row);
    EXPECT_NE(device, nullptr);
    // Returned by reference so that a caller can chain a call on it, as the polling test does to
    // make the download due.
    return *device;
}

int storedPunches(TerminalWorld& world, int clock) {
    return std::stoi(server::core::testing::queryValue(
        world.company.MainDatabase(),
        "SELECT COUNT(*) FROM EMPLOYEE_ACCESSES WHERE CLOCK_NUMBER = " + std::to_string(clock)));
}

TEST(Rp4000Company, PolledPunchesAreStoredOnceUnderTheirOwnTerminal) {
    TerminalWorld world(rp4000Family());
    sim::Rp4000Simulator line({1, 2});
    // Repeated pushes are possible with this set, so the exact counts of 3 below also check that a
    // repeat adds no row.
    line.setRepushAfter(300ms);
    for (int i = 0; i < 3; ++i) {
        line.terminal(1).addPunch(100 + i, {2024, 5, 21, 8, i, 0, 0});
        line.terminal(2).addPunch(200 + i, {2024, 5, 21, 9, i, 0, 0});
    }
    // Both rows name the same port and differ in clock number, which is what must keep cards 100
    // to 102 apart from 200 to 202.
    for (int32_t clock : {1, 2}) {
        addLineTerminal(world, line.port(), clock).SetNextDownload(protocol::DateTime::now());
    }
    line.startPushing();
    world.controller->Start();
    ASSERT_TRUE(eventually(
        [&] { return line.terminal(1).unread().empty() && line.terminal(2).unread().empty(); }));
    world.controller->Stop();
    EXPECT_EQ(storedPunches(world, 1), 3);
    EXPECT_EQ(storedPunches(world, 2), 3);
}

TEST(Rp4000Company, CommandsFindTheTerminalByItsClockNumber) {
    TerminalWorld world(rp4000Family());
    sim::Rp4000Simulator line({1, 2});
    addLineTerminal(world, line.port(), 1);
    addLineTerminal(world, line.port(), 2);
    // Only terminal 2 holds a punch, so the row counted below shows that ID 2 picked the right one
    // of two terminals on one port.
    line.terminal(2).addPunch(291, {2024, 5, 21, 8, 30, 0, 0});
    line.startPushing();

    auto download = request("MULTI_CLOCK_DOWNLOAD_NOW");
    download.SetAsString("MODEL", "RP4000");
    download.SetAsInteger("ID", 2);
    const auto done = world.run(std::move(download));
    EXPECT_EQ(done.Code, 1) << done.GetAsString("ERROR_MSG");
    EXPECT_EQ(storedPunches(world, 2), 1);

    auto unknown = request("MULTI_CLOCK_GET_DATE");
    unknown.SetAsString("MODEL", "RP4000");
    // No row has clock number 3, so the lookup ends in code 6.
    unknown.SetAsInteger("ID", 3);
    const auto none = world.run(std::move(unknown));
    EXPECT_EQ(none.Code, 6);
    EXPECT_EQ(none.GetAsString("ERROR_MSG"), "El dispositivo parece no estar conectado.");
}

TEST(Rp4000Company, ThePortScanCommandAnswersThePortOrThatNoneWasFound) {
    sim::Rp4000Simulator terminal;
    sim::Rp4000Simulator silent;
    silent.faults().hang = true;
    // The hanging port comes first, so the scan has to give up on it and go on to reach the one
    // that answers.
    std::vector<std::string> candidates = {silent.port(), terminal.port()};
    // The lambda captures the vector by reference, so the list assigned later is what the second
    // scan sees. The vector is declared before the world and so outlives it.
    TerminalWorld world(rp4000Family([&] { return candidates; }));

    const auto found = world.run(request("MULTI_CLOCK_FIND_PORT"));
    EXPECT_EQ(found.Code, 1) << found.GetAsString("ERROR_MSG");
    EXPECT_EQ(found.GetAsString("PORT"), terminal.port());
    EXPECT_EQ(found.GetAsString("ANSWER"),
              "Se ha encontrado el fichero en el puerto " + terminal.port());

    candidates = {silent.port()};
    const auto none = world.run(request("MULTI_CLOCK_FIND_PORT"));
    EXPECT_EQ(none.Code, 6);
    EXPECT_EQ(none.GetAsString("ERROR_MSG"), "No se ha encontrado el fichero.");
}

}  // namespace
}  // namespace server::terminals::rp4000
