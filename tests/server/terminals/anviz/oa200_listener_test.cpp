// Networked OA200 terminals: simulated terminals connect to the listener on
// 127.0.0.1 and are identified by serial number; a peer from another
// address than the row's, an unknown serial number, a silent peer and one
// connection too many are closed. An attached terminal downloads over its
// connection; a new connection of the same terminal replaces the old one,
// and a lost connection makes the operations fail at once.

#include "server/terminals/anviz/oa200_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "server/terminals/anviz/anviz_families.h"
#include "server/terminals/anviz/oa200_device.h"
#include "server/terminals/multi_clock_controller.h"
#include "tests/server/terminals/terminal_test_support.h"
#include "tests/sim/anviz/oa200_simulator.h"
#include "tests/sim/sim_endpoints.h"

namespace server::terminals::anviz {
namespace {

using namespace std::chrono_literals;
using server::terminals::testing::RecordingServices;

// A controller opens its listener on a free loopback port and simulated terminals dial in as
// clients. The listener asks each newcomer for its serial number, compares that and the peer's
// address with the row, and then attaches the connection to the device or closes it. This goes on
// while the test thread waits, so the tests use eventually() before they check a result. Once
// attached, the device's operations run over that connection, until another one replaces it or it
// is lost.
constexpr Oa200Timing kQuick{Milliseconds(0), Milliseconds(0), Milliseconds(10), Milliseconds(0),
                             Milliseconds(1500)};

// Tries the condition about every 10 ms until it holds or the limit has passed. The condition runs
// once more for the return value, so one that comes true at the very end still counts. It
// therefore runs at least twice even when it holds at once, and must bear being repeated.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 10s) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    return condition();
}

TerminalListenerSettings loopbackListener(Milliseconds identifyTimeout = 5s, int maxPending = 8) {
    // Port 0 lets the system pick a free port, so test runs side by side do not collide; port()
    // reads back the number chosen.
    return {"127.0.0.1", 0, identifyTimeout, Milliseconds(0), maxPending};
}

// Builds the controller with its listener and one network row, and hands out the device as a raw
// pointer into the controller. Tests declare their simulators and links after the world, so those
// close before the controller is destroyed.
struct NetworkWorld {
    explicit NetworkWorld(std::string rowIp = "127.0.0.1",
                          TerminalListenerSettings listener = loopbackListener()) {
        auto recording = std::make_unique<RecordingServices>();
        services = recording.get();
        ClockModelTable table;
        addAnvizFamilies(table);
        ControllerSettings settings;
        settings.listener = listener;
        controller = std::make_unique<TMultiClockController>(table, std::move(recording), settings);
        ClockDeviceRow row;
        row.DEVICE_MODEL = "OA200";
        row.CLOCK_NUMBER = 1;
        // This port name makes the row a network one, which is why the device has a listener for
        // port() to ask.
        row.COM_PORT = "TCP/IP";
        row.IP = std::move(rowIp);
        row.SERIAL_NUMBER = "000123";  // registered as "123"
        row.STATUS = "A";
        // A short interval, so that the polling test sees a second download soon after the first.
        row.downloadIntervalSeconds = 1;
        device = dynamic_cast<TMultiClockDevice_Anviz*>(controller->AddRow(row));
        EXPECT_NE(device, nullptr);
        device->SetTiming(kQuick);
    }
    uint16_t port() const { return device->Listener()->Port(); }

    RecordingServices* services = nullptr;
    std::unique_ptr<TMultiClockController> controller;
    TMultiClockDevice_Anviz* device = nullptr;
};

// Every case runs the same steps with another serial number, peer address or row address. The
// terminal connects from a second loopback address where a foreign peer is needed, so one machine
// is enough.
TEST(Oa200Listener, TerminalsAreIdentifiedBySerialNumberAndAddress) {
    struct Case {
        const char* name;
        const char* answeredSerial;
        const char* from;
        const char* rowIp;
        bool attached;
    } cases[] = {
        {"serial and address match", "123", "127.0.0.1", "127.0.0.1", true},
        {"leading zeros of the answer", "000123", "127.0.0.1", "127.0.0.1", true},
        {"a row without IP takes any address", "123", "127.0.0.2", "", true},
        {"a peer from another address", "123", "127.0.0.2", "127.0.0.1", false},
        {"an unknown serial number", "999", "127.0.0.1", "127.0.0.1", false},
    };
    for (const Case& c : cases) {
        // An empty address in the row switches the address comparison off, and the serial number
        // alone decides.
        NetworkWorld world(c.rowIp);
        ASSERT_NE(world.port(), 0) << c.name;
        sim::Oa200Simulator terminal(1, c.answeredSerial);
        sim::SimTcpClientEndpoint link(terminal, world.port(), c.from);
        // Either outcome ends the wait, so a refused case goes on as soon as its link is closed
        // instead of using up the full ten seconds.
        ASSERT_TRUE(eventually([&] { return world.device->Attached() || link.closed(); }))
            << c.name;
        EXPECT_EQ(world.device->Attached(), c.attached) << c.name;
        // Even the peer from the wrong address is asked for its serial number before it is turned
        // away.
        EXPECT_EQ(terminal.requests().front(), "(1,sysinfo)\r\n") << c.name;
        protocol::DateTime clock;
        // Without an attached connection there is nothing to ask, so the result follows the
        // expected attachment.
        EXPECT_EQ(world.device->GetDateTime(clock), c.attached) << c.name;
        if (!c.attached) {
            // Each case has its own world, so the counter starts at zero and shows this refusal
            // alone.
            EXPECT_EQ(world.device->Listener()->Refused(), 1) << c.name;
            EXPECT_EQ(terminal.requests().size(), 1u) << c.name;  // nothing but sysinfo
        }
    }
}

TEST(Oa200Listener, SilentPeersTimeOutAndPendingConnectionsAreBounded) {
    {
        // The identify timeout of 200 ms lies far below the ten seconds eventually() allows, so a
        // close seen here comes well within the wait.
        NetworkWorld world("127.0.0.1", loopbackListener(200ms));
        sim::Oa200Simulator silent(1, "123");
        sim::SimTcpClientEndpoint link(silent, world.port());
        link.faults().hang = true;
        EXPECT_TRUE(eventually([&] { return link.closed(); }));
        EXPECT_FALSE(world.device->Attached());
    }
    {
        // One place for pending connections, and an identify timeout of 30 s, longer than the ten
        // seconds eventually() waits. The silent first peer thus keeps its place, and the close of
        // the extra link comes from the bound, not from a timeout.
        NetworkWorld world("127.0.0.1", loopbackListener(30s, 1));
        sim::Oa200Simulator silent(1, "123");
        sim::SimTcpClientEndpoint first(silent, world.port());
        first.faults().hang = true;
        // Once the silent terminal has received a request, its connection is known to hold the
        // only place. Without this wait the second one might get there first.
        ASSERT_TRUE(eventually([&] { return !silent.requests().empty(); }));
        sim::Oa200Simulator second(1, "123");
        sim::SimTcpClientEndpoint extra(second, world.port());
        EXPECT_TRUE(eventually([&] { return extra.closed(); }));
        EXPECT_FALSE(first.closed());  // still waited for
        // The extra connection is closed before any question is sent to it.
        EXPECT_TRUE(second.requests().empty());
        EXPECT_EQ(world.device->Listener()->Refused(), 1);
    }
}

// The steps build on each other: no connection, a first one that downloads, a second one that
// replaces it, and finally the loss of that one. The device object stays the same throughout.
TEST(Oa200Listener, AnAttachedTerminalDownloadsReconnectsAndIsLost) {
    NetworkWorld world;
    protocol::DateTime clock;
    EXPECT_FALSE(world.device->GetDateTime(clock));  // not connected yet
    EXPECT_FALSE(world.device->DownloadEvents());

    sim::Oa200Simulator terminal(1, "123");
    terminal.addPunch(1001, {2024, 3, 4, 8, 0, 0, 0});
    terminal.addPunch(1002, {2024, 3, 4, 9, 0, 0, 0});
    auto link = std::make_unique<sim::SimTcpClientEndpoint>(terminal, world.port());
    ASSERT_TRUE(eventually([&] { return world.device->Attached(); }));
    EXPECT_TRUE(world.device->DownloadEvents());
    EXPECT_EQ(world.services->punchCount(), 2u);
    EXPECT_EQ(terminal.clears(), 1);

    // The terminal connects again: the device speaks over the new link.
    sim::Oa200Simulator again(1, "123");
    // Held by pointer so that the reset below can drop the connection while the simulator itself
    // lives on.
    auto newLink = std::make_unique<sim::SimTcpClientEndpoint>(again, world.port());
    // Attached() cannot show the change, because it was already true for the old link. The first
    // request arriving at the new simulator shows that the listener has taken the connection up.
    ASSERT_TRUE(eventually([&] { return again.requests().size() == 1; }));
    // The clock is read at least twice, since eventually() repeats its condition on return. The
    // check below therefore looks at the last request and not at their number.
    ASSERT_TRUE(eventually([&] { return world.device->GetDateTime(clock); }, 3s));
    EXPECT_EQ(again.requests().back(), "(1,sysclock)\r\n");
    EXPECT_TRUE(eventually([&] { return link->closed(); }));

    // Lost: every operation fails at once until it connects again.
    newLink.reset();
    // One limit covers all three calls. A device waiting for the lost terminal on each operation
    // would add up those waits.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(world.device->GetDateTime(clock));
    // Asked after an operation has already failed, so this does not tell how soon a loss shows
    // when nothing is sent.
    EXPECT_FALSE(world.device->Attached());
    EXPECT_FALSE(world.device->DownloadEvents());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Oa200Listener, PollingDownloadsAnAttachedTerminalAndAStopEndsItsWait) {
    NetworkWorld world;
    sim::Oa200Simulator terminal(1, "123");
    for (int i = 0; i < 3; ++i) terminal.addPunch(3000 + i, {2024, 3, 4, 10, i, 0, 0});
    sim::SimTcpClientEndpoint link(terminal, world.port());
    ASSERT_TRUE(eventually([&] { return world.device->Attached(); }));
    // Makes the first download due at once. It is set before Start(), so that the polling finds it
    // from the beginning.
    world.device->SetNextDownload(world.device->Now());
    world.controller->Start();
    EXPECT_TRUE(eventually([&] { return terminal.clears() == 1; }));
    EXPECT_EQ(world.services->punchCount(), 3u);

    // The terminal goes silent in the middle of a download: the polling
    // thread waits for it, and a stop ends that wait.
    link.faults().hang = true;
    // Counts the download requests received so far; each comparison adds 1 or 0. The finished
    // download accounts for the first.
    const auto asked = [&] {
        int count = 0;
        for (const std::string& line : terminal.requests()) count += line == "(1,kqdata)\r\n";
        return count;
    };
    // The second request proves that a download has begun which will get no answer. Stopping
    // before that point would not test the wait at all.
    ASSERT_TRUE(eventually([&] { return asked() == 2; }));
    const auto start = std::chrono::steady_clock::now();
    world.controller->Stop();
    // Without a way to break off the wait, the stop would last as long as the silent terminal is
    // waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace server::terminals::anviz
