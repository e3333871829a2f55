// The simulators' framework with its own test family over every endpoint:
// TCP on 127.0.0.1, a pseudo-terminal pair standing for a serial line,
// UDP and HTTP; scripted punches and clock; the faults (drop, delay,
// garbage, hang) and what a driver makes of them: punches stay unread on
// the terminal until the batch was stored, and a download reports its real
// outcome.

#include <gtest/gtest.h>

#include <chrono>

#include "server/terminals/multi_clock_controller.h"
#include "server/terminals/socket_transports.h"
#include "tests/server/terminals/terminal_test_support.h"
#include "tests/sim/sim_endpoints.h"
#include "tests/sim/sim_http.h"
#include "tests/sim/sim_line_terminal.h"
#include "tests/support/test_ports.h"

namespace server::terminals {
namespace {

using namespace std::chrono_literals;
using testing::RecordingServices;

// Runs the controller and a line-protocol driver against simulated terminals, and the transports
// directly against UDP and HTTP endpoints. In the driver tests a SimLineProtocol holds the
// terminal's state, an endpoint exposes it, and SimWorld adds a device pointing at that endpoint.
// Operations go through SimWorld::locked, and the tests then compare what the services recorded
// with what the terminal counts as read. Protocol, endpoint and world are declared in that order,
// since each uses the one before it and must be destroyed first.
struct SimWorld {
    // The model table holds just the simulator's family, so rows must use its model name. The
    // services pointer is taken before the controller receives ownership and is valid only while
    // the controller lives.
    SimWorld() {
        auto recording = std::make_unique<RecordingServices>();
        services = recording.get();
        controller = std::make_unique<TMultiClockController>(
            ClockModelTable({sim::simLineFamily()}), std::move(recording));
    }
    // With "TCP/IP" as the port, the address comes from ip as host:port. With a terminal device
    // name as the port, the connection is serial and ip stays empty.
    TMultiClockDevice& add(int32_t clock, std::string port, std::string ip = {}) {
        ClockDeviceRow row;
        row.UUID = "SIM-" + std::to_string(clock);
        row.CLOCK_NUMBER = clock;
        row.DEVICE_MODEL = "SIMLINE";
        row.COM_PORT = std::move(port);
        row.IP = std::move(ip);
        row.downloadIntervalSeconds = 60;
        TMultiClockDevice* device = controller->AddRow(row);
        EXPECT_NE(device, nullptr);
        return *device;
    }
    // As a command does it: under the connection's device lock.
    template <class F>
    bool locked(TMultiClockDevice& device, F operation) {
        device.LockConnection();
        const bool result = operation();
        device.UnlockConnection();
        return result;
    }
    RecordingServices* services = nullptr;
    std::unique_ptr<TMultiClockController> controller;
};

// Punch i gets card 100 + i and minute i of the same hour, so each can be told apart; three
// punches give cards 100 to 102 at 8:00 to 8:02. The count must stay at 60 or below for the times
// to be valid.
void script(sim::SimTerminalState& state, int punches) {
    for (int i = 0; i < punches; ++i) state.addPunch(100 + i, {2024, 3, 1, 8, i, 0, 0});
}

std::string tcpAddress(const sim::SimTcpEndpoint& endpoint) {
    return "127.0.0.1:" + std::to_string(endpoint.port());
}

TEST(Simulator, ATcpTerminalDeliversItsPunchesOnceAndMarksThemReadAfterwards) {
    sim::SimLineProtocol terminal;
    sim::SimTcpEndpoint endpoint(terminal);
    script(terminal.state(), 3);
    SimWorld world;
    auto& device = world.add(1, "TCP/IP", tcpAddress(endpoint));

    EXPECT_TRUE(world.locked(device, [&] { return device.DownloadEvents(); }));
    ASSERT_EQ(world.services->punchCount(), 3u);
    EXPECT_EQ(world.services->punches[2].GetAsInteger("CARD_NUMBER"), 102);
    // The terminal's read count is checked besides the stored punches, since the next download
    // depends on that mark to skip them.
    EXPECT_EQ(terminal.state().readCount(), 3u);
    EXPECT_TRUE(world.locked(device, [&] { return device.DownloadEvents(); }));
    EXPECT_EQ(world.services->punchCount(), 3u);  // nothing new
    EXPECT_TRUE(world.locked(device, [&] { return device.DownloadAllEvents(); }));
    EXPECT_EQ(world.services->punchCount(), 6u);   // everything again, nothing marked
    EXPECT_FALSE(world.services->pushes.empty());  // contact broadcast
}

TEST(Simulator, ADropMidDownloadKeepsThePunchesUnreadForTheNextDownload) {
    sim::SimLineProtocol terminal;
    sim::SimTcpEndpoint endpoint(terminal);
    script(terminal.state(), 4);
    // The fault strikes a single answer: the second download below succeeds although nobody clears
    // it.
    endpoint.faults().dropAtAnswer = 1;
    endpoint.faults().dropAfterBytes = 30;  // one punch line and a half
    SimWorld world;
    auto& device = world.add(1, "TCP/IP", tcpAddress(endpoint));

    EXPECT_FALSE(world.locked(device, [&] { return device.DownloadEvents(); }));
    // Even the punch line that arrived whole is not stored. The batch counts only once it is
    // complete, so the next download brings all four without duplicates.
    EXPECT_EQ(world.services->punchCount(), 0u);
    EXPECT_EQ(terminal.state().readCount(), 0u);
    EXPECT_TRUE(world.locked(device, [&] { return device.DownloadEvents(); }));
    EXPECT_EQ(world.services->punchCount(), 4u);
    EXPECT_EQ(terminal.state().readCount(), 4u);
}

TEST(Simulator, AFailedStoreLeavesTheBatchUnreadAndReportsFailure) {
    sim::SimLineProtocol terminal;
    sim::SimTcpEndpoint endpoint(terminal);
    script(terminal.state(), 2);
    SimWorld world;
    auto& device = world.add(1, "TCP/IP", tcpAddress(endpoint));
    // The number is far above the two punches, so no store in this download can succeed, even if
    // it were tried again.
    world.services->failStores = 1000;
    EXPECT_FALSE(world.locked(device, [&] { return device.DownloadEvents(); }));
    EXPECT_EQ(terminal.state().readCount(), 0u);
}

// Each fault is a function without captures, so it fits a plain function pointer and is applied to
// a fresh endpoint. The garbage case ends with a proper END line, so the driver must notice that
// the punch line itself is unreadable. The late answer comes after three seconds, longer than the
// driver waits.
TEST(Simulator, GarbageLateAnswersAndSilenceAreFailuresNotSuccess) {
    struct Case {
        const char* name;
        void (*fault)(sim::SimFaults&);
    } cases[] = {
        {"garbage", [](sim::SimFaults& f) { f.setGarbage("P x y\r\nEND 1\r\n"); }},
        {"late", [](sim::SimFaults& f) { f.delayMs = 3000; }},
        {"hang", [](sim::SimFaults& f) { f.hang = true; }},
    };
    for (const Case& c : cases) {
        sim::SimLineProtocol terminal;
        sim::SimTcpEndpoint endpoint(terminal);
        script(terminal.state(), 2);
        c.fault(endpoint.faults());
        SimWorld world;
        auto& device = world.add(1, "TCP/IP", tcpAddress(endpoint));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(world.locked(device, [&] { return device.DownloadEvents(); })) << c.name;
        // The bound checks that the driver gives up by itself instead of waiting on a terminal
        // that never answers.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.name;
        EXPECT_EQ(world.services->punchCount(), 0u) << c.name;
        EXPECT_EQ(terminal.state().readCount(), 0u) << c.name;
    }
}

TEST(Simulator, AnUnreachableTerminalFailsEveryOperation) {
    const uint16_t port = test_support::ReservedPort();  // nothing listens there
    SimWorld world;
    auto& device = world.add(1, "TCP/IP", "127.0.0.1:" + std::to_string(port));
    protocol::DateTime clock;
    EXPECT_FALSE(world.locked(device, [&] { return device.GetDateTime(clock); }));
    EXPECT_FALSE(world.locked(device, [&] { return device.DownloadEvents(); }));
    EXPECT_FALSE(world.locked(device, [&] { return device.VerifyTime(); }));
}

TEST(Simulator, TheClockOfASerialTerminalIsReadAndCorrectedOverAPseudoTerminal) {
    sim::SimLineProtocol terminal;
    sim::SimPtyEndpoint line(terminal);
    terminal.state().setClockOffset(-90s);
    script(terminal.state(), 2);
    SimWorld world;
    auto& device = world.add(1, line.slaveName());
    ASSERT_EQ(device.Connection()->Mode(), ClockConnectionMode::Serial);
    EXPECT_EQ(device.Connection()->PortDescription(), line.slaveName() + " (9600;8;N;0;F;F)");

    EXPECT_TRUE(world.locked(device, [&] { return device.VerifyTime(); }));
    // The device keeps the offset it measured before correcting the clock, so it still reports
    // about -90 seconds while the terminal's own offset is already near zero.
    EXPECT_NEAR(static_cast<double>(device.ClockOffsetMs()), -90000.0, 2000.0);
    EXPECT_EQ(terminal.state().clockSets(), 1);
    EXPECT_LT(std::chrono::abs(terminal.state().clockOffset()), 2s);
    EXPECT_TRUE(world.locked(device, [&] { return device.DownloadEvents(); }));
    EXPECT_EQ(world.services->punchCount(), 2u);
}

TEST(Simulator, UdpAndHttpEndpointsAnswerTheirRequests) {
    sim::SimLineProtocol terminal;
    sim::SimUdpEndpoint udp(terminal);
    UdpTransport datagrams("127.0.0.1", udp.port());
    ASSERT_TRUE(datagrams.open());
    ASSERT_TRUE(datagrams.send("USER 7 ANA\r\n"));
    std::string answer;
    EXPECT_TRUE(datagrams.receiveTerminated(2s, {}, answer));
    EXPECT_EQ(answer, "OK\r\n");
    EXPECT_EQ(terminal.state().userNames().at(7), "ANA");

    // The handler echoes the method, target and body, so the answer proves that all three parts of
    // the request were parsed.
    sim::SimHttpProtocol bridge([](const sim::SimHttpRequest& r) {
        return sim::SimHttpAnswer{200, r.method + " " + r.target + " [" + r.body + "]"};
    });
    sim::SimTcpEndpoint http(bridge);
    TcpTransport link("127.0.0.1", http.port());
    ASSERT_TRUE(link.open());
    ASSERT_TRUE(link.send("POST /events HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"));
    std::string head;
    // Reading up to the blank line consumes the whole head, so that the next read starts at the
    // first byte of the body.
    ASSERT_TRUE(link.receiveTerminated(2s, "\r\n\r\n", head));
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    std::string body;
    // The expected body "POST /events [abc]" is exactly 18 bytes long.
    EXPECT_TRUE(link.receiveCount(18, 2s, body));
    EXPECT_EQ(body, "POST /events [abc]");
}

}  // namespace
}  // namespace server::terminals
