// The RP4000 driver against a simulated line on a pseudo-terminal pair:
// the example punch stored and answered exactly; lines that do not parse
// refused, logged, never stored (and only the well-formed ones answered
// 00); a punch met while the clock reading is awaited; the clock set; two
// terminals sharing the line, each punch stored under its own clock number;
// a punch that could not be stored stays on the terminal; a silent line.

#include "server/terminals/rp4000/rp4000_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protocol/debug_log.h"
#include "server/terminals/comm_log.h"
#include "server/terminals/multi_clock_connection.h"
#include "server/terminals/multi_clock_controller.h"
#include "server/terminals/rp4000/rp4000_families.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/terminals/terminal_test_support.h"
#include "tests/server/terminals/terminal_world.h"
#include "tests/sim/rp4000/rp4000_simulator.h"

namespace server::terminals::rp4000 {
namespace {

using namespace std::chrono_literals;
using server::terminals::testing::at;
using server::terminals::testing::eventually;
using server::terminals::testing::RecordingServices;
using Ack = std::pair<int, int>;

// Each test sets up a simulated line with its punches and faults, then a LineWorld whose
// controller creates the RP4000 devices on that line's port, and calls the driver through
// LineWorld::locked. Results are checked from both ends: the punches that reached the
// RecordingServices, and the frames, acknowledgements and unread punches the simulator holds. The
// simulator is declared before the world in each test, so the world and its controller are
// destroyed first, while the line they use still exists.
constexpr Rp4000Timing kQuick{200ms, 1000ms, 5000ms};

struct LineWorld {
    // The controller takes ownership of the recording services, so the raw pointer is taken before
    // the move. It stays valid only as long as the controller lives.
    LineWorld() {
        auto recording = std::make_unique<RecordingServices>();
        services = recording.get();
        ClockModelTable table;
        addRp4000Families(table);
        ControllerSettings settings;
        settings.timing.openDiscardTimeout = 20ms;
        controller = std::make_unique<TMultiClockController>(table, std::move(recording), settings);
    }
    // The UUID is built from the clock number (clock 2 gives "RP-2"), so two terminals in one
    // world need different numbers. Calling this twice with the same port puts both terminals on
    // one shared connection.
    TMultiClockDevice_RP4000& add(const std::string& port, int32_t clock = 1) {
        ClockDeviceRow row;
        row.UUID = "RP-" + std::to_string(clock);
        row.DEVICE_MODEL = "RP4000";
        row.CLOCK_NUMBER = clock;
        row.COM_PORT = port;
        row.STATUS = "A";
        // AddRow returns the base device. The cast gives access to SetTiming and also proves that
        // the model table chose the RP4000 driver for this row.
        auto* device = dynamic_cast<TMultiClockDevice_RP4000*>(controller->AddRow(row));
        EXPECT_NE(device, nullptr);
        device->SetTiming(kQuick);
        return *device;
    }
    // As the polling thread and the commands call: under the device lock.
    template <class F>
    bool locked(TMultiClockDevice& device, F operation) {
        device.LockConnection();
        const bool result = operation();
        device.UnlockConnection();
        return result;
    }
    // The pairs keep the order in which the punches were stored, so the tests compare order as
    // well as content.
    std::vector<std::pair<int64_t, int32_t>> stored() {  // (card, clock number)
        std::vector<std::pair<int64_t, int32_t>> out;
        for (auto& punch : services->punches)
            out.emplace_back(punch.GetAsInteger("CARD_NUMBER"), punch.GetAsInteger("CLOCK_NUMBER"));
        return out;
    }
    RecordingServices* services = nullptr;
    std::unique_ptr<TMultiClockController> controller;
};

// Tracing on, into a folder of the test's own, for as long as it lives.
class TracedCommLog {
  public:
    TracedCommLog() : m_saved(protocol::currentDebugLogConfig()) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the next one points the configuration at it.
        std::ofstream(m_folder.path() / "Server.INI") << "DEBUGGING=T\n";
        protocol::setDebugLogConfig({m_folder.path() / "Server.INI", "Server", m_folder.path()});
    }
    // The destructor body runs before the members are destroyed, so the saved configuration is
    // back in place before the folder object goes away.
    ~TracedCommLog() { protocol::setDebugLogConfig(m_saved); }
    // The whole log file of the moment is read at each call. A file that cannot be opened gives an
    // empty text, which makes a search in it fail.
    std::string text() const {
        std::ifstream in(protocol::debugLogFilePath(protocol::DateTime::now(), kCommLogChannel),
                         std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

  private:
    server::core::testing::TempFolder m_folder;
    protocol::DebugLogConfig m_saved;
};

TEST(Rp4000Driver, TheExamplePunchIsStoredAndAnsweredExactly) {
    sim::Rp4000Simulator line;
    line.terminal(1).addPunch(291, {2024, 5, 21, 8, 30, 0, 0});
    LineWorld world;
    auto& device = world.add(line.port());
    ASSERT_EQ(device.Connection()->Mode(), ClockConnectionMode::Serial);
    EXPECT_EQ(device.Connection()->PortDescription(), line.port() + " (4800;8;N;0;F;F)");
    line.startPushing();

    EXPECT_TRUE(world.locked(device, [&] { return device.DownloadEvents(); }));
    // The frame reads as type 2, length 0A, terminal 01, card 000123 (291), then 08 1E 15 05 18
    // for 8:30 on 21/5/24. The length of 10 counts the address, eight data bytes and the checksum.
    // The bytes from the length on add up to 87 hex, whose complement is the checksum 78.
    EXPECT_EQ(line.pushed(), std::vector<std::string>{"S20A01000123081E15051878"});
    // FF tells the terminal that the punch was stored. The bytes 03, 01 and FF add up to 103 hex;
    // the low byte 03 complemented gives the checksum FC.
    EXPECT_EQ(line.received(), std::vector<std::string>{"S90301FFFC"});
    ASSERT_EQ(world.stored(), (std::vector<std::pair<int64_t, int32_t>>{{291, 1}}));
    EXPECT_EQ(world.services->punches[0].GetAsDateTime("ACCESS_DATETIME"), at(2024, 5, 21, 8, 30));
    EXPECT_TRUE(line.terminal(1).unread().empty());
}

TEST(Rp4000Driver, LinesThatDoNotParseAreNeverStoredAndOnlyWellFormedOnesAnswered00) {
    // The frame is encoded around the bad punch, so its length and checksum are right and only the
    // decoding of the punch can refuse it. That is what earns the 00 answer.
    const std::string impossible =
        encodeRp4000Frame({kTypePunch, 1, encodeRp4000Punch(7, {2024, 2, 30, 8, 0})});
    const std::string shortPunch =
        encodeRp4000Frame({kTypePunch, 1, encodeRp4000Punch(7, {2024, 2, 3, 8, 0}).substr(0, 6)});
    const std::string good = "S20A01000123081E15051878";
    struct Case {
        std::string line;
        std::vector<Ack> acks;
        const char* logged;
    };
    // The second line loses its checksum byte, so nine bytes follow a length of 10. The third ends
    // in 79 where the sum gives 78. Neither yields a trustworthy address, so no answer is
    // expected.
    const Case cases[] = {
        {"\x15\x02?*&%$ noise", {}, "Trama rechazada (sin trama)"},
        {good.substr(0, good.size() - 2), {}, "Trama rechazada (la longitud 10 no coincide"},
        {good.substr(0, good.size() - 1) + "9", {}, "Trama rechazada (suma de control incorrecta)"},
        {impossible, {{1, 0x00}}, "Fichada rechazada (fecha imposible 2024/2/30 8:0 (tarjeta 7))"},
        {shortPunch, {{1, 0x00}}, "Fichada rechazada (fichada de 6 bytes)"},
    };
    // One log serves all the cases. Each expected text is different, so finding it can only be the
    // work of its own case.
    TracedCommLog log;
    for (const Case& c : cases) {
        sim::Rp4000Simulator line;
        LineWorld world;
        auto& device = world.add(line.port());
        line.pushLine(c.line);
        // A download on a quiet line succeeds with nothing read, so the bad line must have been
        // pushed before the download starts.
        ASSERT_TRUE(eventually([&] { return !line.pushed().empty(); }, 5s));
        world.locked(device, [&] { return device.DownloadEvents(); });
        EXPECT_TRUE(world.stored().empty()) << c.line;
        EXPECT_EQ(line.acks(), c.acks) << c.line;
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.logged;

        // The line goes on: a good punch after it is stored.
        line.terminal(1).addPunch(291, {2024, 5, 21, 8, 30, 0, 0});
        line.startPushing();
        EXPECT_TRUE(world.locked(device, [&] { return device.DownloadEvents(); })) << c.line;
        EXPECT_EQ(world.stored(), (std::vector<std::pair<int64_t, int32_t>>{{291, 1}})) << c.line;
    }
}

TEST(Rp4000Driver, APunchMetWhileTheClockIsReadIsStoredAndTheReadGoesOn) {
    sim::Rp4000Simulator line;
    line.terminal(1).setClockOffset(-3600s);
    line.terminal(1).addPunch(40, {2024, 5, 21, 9, 0, 0, 0});
    LineWorld world;
    auto& device = world.add(line.port());
    line.startPushing();
    // With the punch already on the line, the driver has to meet it before the reply to its clock
    // request.
    ASSERT_TRUE(eventually([&] { return !line.pushed().empty(); }, 5s));

    protocol::DateTime clock;
    ASSERT_TRUE(world.locked(device, [&] { return device.GetDateTime(clock); }));
    EXPECT_NEAR(
        static_cast<double>(clock.milliseconds() - protocol::DateTime::now().milliseconds()),
        -3600000.0, 3000.0);
    EXPECT_EQ(world.stored(), (std::vector<std::pair<int64_t, int32_t>>{{40, 1}}));
    // The answer was sent before the clock reply was read: the line may
    // still be carrying it.
    EXPECT_TRUE(eventually([&] { return line.received().size() >= 2; }, 5s));
    // Exactly one clock request is expected, followed by the acknowledgement: handling the punch
    // must not make the driver ask for the clock again.
    EXPECT_EQ(line.received(), (std::vector<std::string>{"S0030001FB", "S90301FFFC"}));

    ASSERT_TRUE(world.locked(device, [&] { return device.SetDateTime(at(2030, 1, 2, 3, 4, 5)); }));
    EXPECT_EQ(line.received().back(),
              encodeRp4000Frame({kTypeSetClock, 1, *encodeRp4000Clock(at(2030, 1, 2, 3, 4, 5))}));
    EXPECT_EQ(line.terminal(1).clockSets(), 1);
    // The terminal's clock may have moved on since it was set, hence the three seconds of slack.
    EXPECT_NEAR(static_cast<double>(line.terminal(1).clock().milliseconds()),
                static_cast<double>(at(2030, 1, 2, 3, 4, 5).milliseconds()), 3000.0);
}

TEST(Rp4000Driver, EachPunchOfASharedLineIsStoredUnderItsOwnTerminal) {
    sim::Rp4000Simulator line({1, 2, 3});  // terminal 3 is not configured here
    line.terminal(1).addPunch(11, {2024, 5, 21, 8, 1, 0, 0});
    line.terminal(2).addPunch(21, {2024, 5, 21, 8, 2, 0, 0});
    line.terminal(2).addPunch(22, {2024, 5, 21, 8, 3, 0, 0});
    line.terminal(3).addPunch(31, {2024, 5, 21, 8, 4, 0, 0});
    LineWorld world;
    auto& first = world.add(line.port(), 1);
    auto& second = world.add(line.port(), 2);
    ASSERT_EQ(first.Connection(), second.Connection());
    line.startPushing();

    // Downloading through the first terminal empties the line for both configured ones, because
    // the punches arrive mixed on their common connection.
    EXPECT_TRUE(world.locked(first, [&] { return first.DownloadEvents(); }));
    EXPECT_EQ(world.stored(),
              (std::vector<std::pair<int64_t, int32_t>>{{11, 1}, {21, 2}, {22, 2}}));
    // Terminal 3 gets neither FF nor 00: a punch from an address without a device here is left
    // unanswered.
    EXPECT_EQ(line.acks(), (std::vector<Ack>{{1, 0xFF}, {2, 0xFF}, {2, 0xFF}}));
    EXPECT_EQ(line.terminal(3).unread().size(), 1u);  // kept until it is configured
}

TEST(Rp4000Driver, APunchThatCouldNotBeStoredIsAnswered00AndComesAgain) {
    sim::Rp4000Simulator line;
    line.setRepushAfter(100ms);
    line.terminal(1).addPunch(291, {2024, 5, 21, 8, 30, 0, 0});
    LineWorld world;
    auto& device = world.add(line.port());
    // Only one store fails, so the repeated punch can be stored.
    world.services->failStores = 1;
    line.startPushing();

    EXPECT_FALSE(world.locked(device, [&] { return device.DownloadEvents(); }));
    EXPECT_EQ(line.acks().front(), Ack(1, 0x00));
    // The punch is pushed again after a delay, and a download may end before it arrives, so up to
    // five are tried.
    for (int i = 0; i < 5 && !line.terminal(1).unread().empty(); ++i)
        world.locked(device, [&] { return device.DownloadEvents(); });
    EXPECT_TRUE(line.terminal(1).unread().empty());
    EXPECT_EQ(world.stored(), (std::vector<std::pair<int64_t, int32_t>>{{291, 1}}));
    EXPECT_EQ(line.acks().back(), Ack(1, 0xFF));
}

TEST(Rp4000Driver, ASilentLineAnswersWithinItsDeadlines) {
    sim::Rp4000Simulator line;
    line.faults().hang = true;
    LineWorld world;
    auto& device = world.add(line.port());
    const auto start = std::chrono::steady_clock::now();
    protocol::DateTime clock;
    EXPECT_FALSE(world.locked(device, [&] { return device.GetDateTime(clock); }));
    EXPECT_FALSE(world.locked(device, [&] { return device.SetDateTime(at(2030, 1, 2)); }));
    // Silence is a failure for the clock operations, which need a reply, but not for a download,
    // where it only means that there are no punches.
    EXPECT_TRUE(world.locked(device, [&] { return device.DownloadEvents(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(world.stored().empty());

    // No serial line at all: the download reports it.
    LineWorld nowhere;
    auto& lost = nowhere.add("/nonexistent/ttyRP");
    EXPECT_FALSE(nowhere.locked(lost, [&] { return lost.DownloadEvents(); }));
    EXPECT_FALSE(nowhere.locked(lost, [&] { return lost.GetDateTime(clock); }));
}

}  // namespace
}  // namespace server::terminals::rp4000
