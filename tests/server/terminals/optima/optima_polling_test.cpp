// An Optima terminal served by the real server: its connection's polling
// thread reads it over UDP on 127.0.0.1 and the punches land in the
// company's database through the punch command; MULTI_CLOCK_SET_ID, run
// while the terminal is polled, gives the terminal found by its serial
// number a new address.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "server/terminals/optima/optima_families.h"
#include "tests/server/terminals/terminal_world.h"
#include "tests/sim/optima/optima_simulator.h"
#include "tests/sim/sim_endpoints.h"

namespace server::terminals::optima {
namespace {

using namespace std::chrono_literals;
using server::terminals::testing::eventually;
using server::terminals::testing::TerminalWorld;

uint16_t freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

ClockFamily optimaFamily(uint16_t terminalPort) {
    OptimaLinkOptions options;
    options.localPort = freeUdpPort();
    options.terminalPort = terminalPort;
    options.replyWait = 500ms;
    options.eventGap = 1ms;
    ClockModelTable table;
    addOptimaFamilies(table, options);
    return table.families().front();
}

TEST(OptimaServer, PolledPunchesAreStoredOnceAndTheAddressIsSetByCommand) {
    sim::OptimaSimProtocol line(sim::OptimaSimProtocol::Line::Udp);
    sim::SimUdpEndpoint endpoint(line);
    line.addTerminal(4, 0x1234);
    for (int i = 0; i < 3; ++i) line.addEvent(4, {70 + i, {2024, 5, 21, 8, i, 0, 0}, 1, 0});
    line.addEvent(4, {73, {2024, 5, 21, 8, 9, 0, 0}, 1, 3});  // refused at the door: no punch
    TerminalWorld world({optimaFamily(endpoint.port())});

    ClockDeviceRow row;
    row.UUID = "OPTIMA-4";
    row.CLOCK_NUMBER = 4;
    row.DEVICE_MODEL = "OptimaP";
    row.COM_PORT = "TCP/IP";
    row.IP = "127.0.0.1";
    row.SERIAL_NUMBER = "4660";
    row.STATUS = "A";
    row.downloadIntervalSeconds = 1;
    row.verifyIntervalSeconds = 600;
    TMultiClockDevice* device = world.controller->AddRow(row);
    ASSERT_NE(device, nullptr);
    device->SetNextDownload(protocol::DateTime::now());
    world.controller->Start();
    ASSERT_TRUE(eventually([&] { return line.eventsLeft(4) == 0; }, 10s));
    EXPECT_EQ(server::core::testing::queryValue(
                  world.company.MainDatabase(),
                  "SELECT COUNT(*) FROM EMPLOYEE_ACCESSES WHERE CLOCK_NUMBER = 4"),
              "3");

    auto request = server::terminals::testing::request("MULTI_CLOCK_SET_ID");
    request.SetAsString("MODEL", "OptimaP");
    request.SetAsString("SERIAL_NUMBER", "4660");
    request.SetAsInteger("ID", 9);
    EXPECT_EQ(world.run(std::move(request)).Code, 1);
    EXPECT_EQ(line.addressOfSerial(0x1234), 9);
    world.controller->Stop();
}

}  // namespace
}  // namespace server::terminals::optima
