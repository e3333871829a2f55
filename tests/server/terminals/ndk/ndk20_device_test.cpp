// The NDK-20/NDK-60 driver against its simulator: downloads of 0, 1 and
// several hundred punches in both clock layouts, a connection dropped or
// stalled mid-download, a corrupted mark-read reply, punches that cannot be
// stored or have impossible dates, the clock, and the vendor-control paths
// (user names, serial ports) against the fake control and without one.

#include "server/terminals/ndk/ndk20_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "tests/server/terminals/ndk/ndk_test_world.h"
#include "tests/sim/ndk/ndk20_simulator.h"
#include "tests/support/test_ports.h"

namespace server::terminals::ndk {
namespace {

using sim::Ndk20Simulator;
using testing::at;
using testing::expected;
using testing::NdkWorld;
using testing::punchesFrom;
using testing::usersTable;

// One parameter set of the download test. The block count follows from the punches: a block holds
// up to 125 events in the YearFirst layout and up to 85 in the WeekdayBeforeHour layout.
struct LayoutCase {
    ClockLayout layout;
    int punches;
    int blocks;  // block frames the download takes
};

// Needs no members of its own; it exists to hand each LayoutCase to the parameterised test.
class Ndk20Download : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Ndk20Download, StoresEveryPunchOnceThenMarksThemRead) {
    const LayoutCase c = GetParam();
    Ndk20Simulator terminal(1, Ndk20Simulator::Model::Ndk20, c.layout);
    const auto punches = punchesFrom(c.punches);
    terminal.addPunches(punches);
    NdkWorld world;
    auto& device = world.add<TMultiClockDevice_NDK20>("NDK-20", 1, terminal.port());

    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.stored(), expected(punches));
    EXPECT_EQ(terminal.unreadCount(), 0u);
    // Mark-read is sent once for the whole download, not once per block, and not at all when there
    // was nothing to read.
    EXPECT_EQ(terminal.markReadCount(), c.punches > 0 ? 1u : 0u);
    EXPECT_TRUE(terminal.enabled());
    int blockFrames = 0;
    // Byte 3 is the command in this family, and 0xA1 is the block request for new punches. The
    // comparison yields 0 or 1, which is added to the count.
    for (const auto& frame : terminal.frames()) blockFrames += frame[3] == 0xA1;
    EXPECT_EQ(blockFrames, c.blocks);

    // Nothing new: the next download stores nothing more.
    EXPECT_TRUE(device.DownloadEvents());
    // The fake services count each post, repeats included, so an unchanged count shows that the
    // second download posted nothing.
    EXPECT_EQ(world.services->punchCount(), expected(punches).size());
}

// The cases sit on the block limits. In YearFirst, 126 is 125 + 1 and 300 is 125 + 125 + 50, three
// blocks. In WeekdayBeforeHour, 86 is 85 + 1 and 300 is 85 + 85 + 85 + 45, four blocks.
INSTANTIATE_TEST_SUITE_P(Layouts, Ndk20Download,
                         ::testing::Values(LayoutCase{ClockLayout::YearFirst, 0, 0},
                                           LayoutCase{ClockLayout::YearFirst, 1, 1},
                                           LayoutCase{ClockLayout::YearFirst, 126, 2},
                                           LayoutCase{ClockLayout::YearFirst, 300, 3},
                                           LayoutCase{ClockLayout::WeekdayBeforeHour, 1, 1},
                                           LayoutCase{ClockLayout::WeekdayBeforeHour, 86, 2},
                                           LayoutCase{ClockLayout::WeekdayBeforeHour, 300, 4}));

TEST(Ndk20Driver, DropOrStallMidDownloadLeavesThePunchesUnreadForTheNextPoll) {
    // The two failures reach the driver differently: a drop closes the connection, while a stall
    // leaves it open and silent so that only the driver's deadline can end the wait. Both must
    // have the same outcome.
    for (bool stall : {false, true}) {
        Ndk20Simulator terminal(1, Ndk20Simulator::Model::Ndk20, ClockLayout::YearFirst);
        // 200 punches take two blocks in this layout, 125 and 75, so the download is a multi-block
        // one.
        const auto punches = punchesFrom(200);
        terminal.addPunches(punches);
        NdkWorld world;
        auto& device = world.add<TMultiClockDevice_NDK20>("NDK-20", 1, terminal.port());
        if (stall)
            terminal.stallNextDownload();
        else
            terminal.dropNextDownload();

        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(device.DownloadEvents()) << stall;
        // The stalled reply ends at its deadline (1.5 s here), not later.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        // Nothing may be posted while the batch is incomplete, and mark-read must not go out. If
        // it did, the terminal would drop punches from its unread list that were not stored.
        EXPECT_EQ(world.services->punchCount(), 0u);
        EXPECT_EQ(terminal.unreadCount(), 200u);
        EXPECT_EQ(terminal.markReadCount(), 0u);

        EXPECT_TRUE(device.DownloadEvents());
        EXPECT_EQ(world.stored(), expected(punches));
        EXPECT_EQ(terminal.unreadCount(), 0u);
    }
}

TEST(Ndk20Driver, APunchThatIsNotStoredKeepsTheBatchUnread) {
    Ndk20Simulator terminal(1, Ndk20Simulator::Model::Ndk20);
    const auto punches = punchesFrom(5);
    terminal.addPunches(punches);
    NdkWorld world;
    auto& device = world.add<TMultiClockDevice_NDK20>("NDK-20", 1, terminal.port());
    // One punch is tried kPostAttempts times before the driver gives up on it. Failing exactly
    // that many stores uses up the tries of the first punch and leaves the store working again for
    // the second download.
    world.services->failStores = TMultiClockDevice::kPostAttempts;  // the first punch fails

    EXPECT_FALSE(device.DownloadEvents());
    // Mark-read covers the batch as a whole, so one punch that was not stored has to hold it back
    // for all five. The terminal is enabled again even so.
    EXPECT_EQ(terminal.markReadCount(), 0u);
    EXPECT_EQ(terminal.unreadCount(), 5u);
    EXPECT_TRUE(terminal.enabled());

    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.stored(), expected(punches));
}

TEST(Ndk20Driver, ACorruptedMarkReadReplyIsNoSuccess) {
    Ndk20Simulator terminal(1, Ndk20Simulator::Model::Ndk20);
    terminal.addPunches(punchesFrom(3));
    NdkWorld world;
    auto& device = world.add<TMultiClockDevice_NDK20>("NDK-20", 1, terminal.port());
    // 0xA2 is the mark-read command. The punches are posted before it is sent, so a false result
    // from the download does not mean that nothing was stored.
    terminal.corruptNextReplyTo(0xA2);

    EXPECT_FALSE(device.DownloadEvents());
    EXPECT_TRUE(terminal.enabled());
    EXPECT_EQ(world.services->punchCount(), 3u);  // stored; the terminal still offers them
}

TEST(Ndk20Driver, APunchWithAnImpossibleDateIsSkippedAndTheRestMarkedRead) {
    Ndk20Simulator terminal(1, Ndk20Simulator::Model::Ndk20);
    auto punches = punchesFrom(3);
    // The raw value packs the year in the low 12 bits, the month from bit 12 and the day from bit
    // 16. Each field fits its bits, so the date is impossible only when the fields are taken
    // together.
    punches[1].rawTime = 2024u | 2u << 12 | 30u << 16;  // 30 February
    terminal.addPunches(punches);
    NdkWorld world;
    auto& device = world.add<TMultiClockDevice_NDK20>("NDK-20", 1, terminal.port());

    // A skipped punch counts as dealt with. If it failed the download, the batch would stay unread
    // and the same record would block each later poll.
    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.stored(), expected(punches));
    EXPECT_EQ(world.services->punchCount(), 2u);
    EXPECT_EQ(terminal.unreadCount(), 0u);
}

TEST(Ndk20Driver, FullDownloadPostsEveryStoredPunch) {
    Ndk20Simulator terminal(1, Ndk20Simulator::Model::Ndk20, ClockLayout::YearFirst);
    const auto punches = punchesFrom(130);
    terminal.addPunches(punches);
    NdkWorld world;
    auto& device = world.add<TMultiClockDevice_NDK20>("NDK-60", 1, terminal.port());
    // The first download marks the 130 punches as read. The full download that follows must return
    // them regardless of that mark, which gives 130 + 130 = 260 posts.
    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_TRUE(device.DownloadAllEvents());
    EXPECT_EQ(world.services->punchCount(), 260u);  // each twice: the punch store drops repeats
}

TEST(Ndk20Driver, FullDownloadInLayoutTwoReadsOneBlockAndRefusesMore) {
    // 3 punches fit in one block of 85, while 90 would need a second one. The two values cover
    // both sides of the limit checked below.
    for (int count : {3, 90}) {
        Ndk20Simulator terminal(1, Ndk20Simulator::Model::Ndk20, ClockLayout::WeekdayBeforeHour);
        const auto punches = punchesFrom(count);
        terminal.addPunches(punches);
        NdkWorld world;
        auto& device = world.add<TMultiClockDevice_NDK20>("NDK-20", 1, terminal.port());
        if (count <= 85) {
            EXPECT_TRUE(device.DownloadAllEvents());
            EXPECT_EQ(world.stored(), expected(punches));
        } else {
            // Where each block's four extra bytes lie is unknown: nothing
            // shifted is posted.
            EXPECT_FALSE(device.DownloadAllEvents());
            EXPECT_EQ(world.services->punchCount(), 0u);
        }
    }
}

TEST(Ndk20Driver, ClockIsReadAndSetInTheTerminalsLayout) {
    for (ClockLayout layout : {ClockLayout::YearFirst, ClockLayout::WeekdayBeforeHour}) {
        Ndk20Simulator terminal(2, Ndk20Simulator::Model::Ndk20, layout);
        // The driver tells the layout from the year bytes of the clock reply. 2024 is sent as 07
        // E8 in YearFirst and as E8 07 in the other layout. A year before 2013 would not be
        // recognised as YearFirst.
        terminal.setClock(at(2024, 6, 5, 7, 8, 9));
        NdkWorld world;
        auto& device = world.add<TMultiClockDevice_NDK20>("NDK-20", 2, terminal.port());

        protocol::DateTime value;
        ASSERT_TRUE(device.GetDateTime(value));
        EXPECT_EQ(value, at(2024, 6, 5, 7, 8, 9));
        ASSERT_TRUE(device.SetDateTime(at(2025, 1, 2, 3, 4, 5)));
        EXPECT_EQ(terminal.clock(), at(2025, 1, 2, 3, 4, 5));
        EXPECT_TRUE(terminal.enabled());

        // The set-clock write: id 2, its frame's sum computed (BC 01).
        const auto frames = terminal.frames();
        // The search goes by the command byte 0xB3, not by a fixed position, so the test does not
        // depend on how many exchanges come before the write.
        const auto set = std::find_if(frames.begin(), frames.end(),
                                      [](const sim::Bytes& f) { return f[3] == 0xB3; });
        ASSERT_NE(set, frames.end());
        // Only the first 16 bytes are compared, because the clock value that follows them differs
        // between the two layouts. The sum is 55 + AA + 02 + B3 + 08 = 0x01BC, sent as BC 01.
        EXPECT_EQ(
            sim::Bytes(set->begin(), set->begin() + 16),
            (sim::Bytes{0x55, 0xAA, 0x02, 0xB3, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00, 0xBC, 0x01}));
    }
}

TEST(Ndk20Driver, SilentOrAbsentTerminalFailsEveryOperationInTime) {
    Ndk20Simulator terminal(1, Ndk20Simulator::Model::Ndk20);
    // A silent terminal accepts the connection but does not answer, so each operation has to be
    // ended by the reply timeout and not by a connection error.
    terminal.setSilent(true);
    NdkWorld world;
    auto& silent = world.add<TMultiClockDevice_NDK20>("NDK-20", 1, terminal.port());
    NdkTimeouts quick = testing::fastTimeouts();
    // The shorter reply timeout keeps the four failing operations quick. The 30 second limit below
    // is deliberately loose and only catches a wait that has no end.
    quick.reply = Milliseconds{200};
    silent.SetLinkOptions({terminal.port(), quick});
    const auto start = std::chrono::steady_clock::now();
    protocol::DateTime value;
    EXPECT_FALSE(silent.GetDateTime(value));
    EXPECT_FALSE(silent.SetDateTime(at(2025, 1, 1, 0, 0)));
    EXPECT_FALSE(silent.DownloadEvents());
    EXPECT_FALSE(silent.DownloadAllEvents());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    // The second kind of failure: with no listener the connection itself cannot be made, so no
    // reply timeout is involved.
    const uint16_t closedPort = test_support::ReservedPort();  // nothing listens there
    auto& absent = world.add<TMultiClockDevice_NDK20>("NDK-20", 3, closedPort);
    EXPECT_FALSE(absent.DownloadEvents());
    EXPECT_FALSE(absent.GetDateTime(value));
}

TEST(Ndk20Driver, UserNamesGoThroughAVendorControl) {
    NdkWorld world;
    auto& device = world.add<TMultiClockDevice_NDK20>("NDK-20", 7, 1);
    protocol::MemTable empty = usersTable({});
    // An empty table is refused before a control is created, which is why the list of controls is
    // still empty afterwards.
    EXPECT_FALSE(device.SetUserNames(empty));
    EXPECT_TRUE(world.controls.empty());  // not touched

    protocol::MemTable users = usersTable({{12, "ANA"}, {40, "LUIS"}});
    ASSERT_TRUE(device.SetUserNames(users));
    ASSERT_EQ(world.controls.size(), 1u);
    // The control is given port 5005, not the port 1 that the device was added with.
    EXPECT_EQ(world.controls[0]->networkAddress, "127.0.0.1:5005");
    EXPECT_EQ(world.controls[0]->userNames,
              (std::map<int, std::string>{{12, "ANA"}, {40, "LUIS"}}));

    // Without a vendor library (Linux) the upload fails.
    ClockModelTable table;
    addNdkFamilies(table);
    // This controller gets only the model table and the services, with no source of vendor
    // controls, unlike the one inside NdkWorld.
    TMultiClockController linuxController(table, std::make_unique<testing::RecordingServices>());
    ClockDeviceRow row;
    row.DEVICE_MODEL = "NDK-20";
    row.CLOCK_NUMBER = 7;
    row.COM_PORT = "TCP/IP";
    row.IP = "127.0.0.1";
    TMultiClockDevice* plain = linuxController.AddRow(row);
    ASSERT_NE(plain, nullptr);
    // The earlier upload walked through the table, so it is moved back to its first row. Otherwise
    // the false result could come from a table that looks empty instead of from the missing
    // library.
    users.first();
    EXPECT_FALSE(plain->SetUserNames(users));
}

TEST(Ndk20Driver, SerialPortsGoThroughTheConnectionsControl) {
    NdkWorld world;
    // The middle record carries 30 February, so the reading must go past a bad date and still
    // deliver the record after it.
    world.script = {
        {501, 2024, 6, 5, 7, 8, 9}, {502, 2024, 2, 30, 7, 9, 0}, {503, 2024, 6, 5, 7, 10, 0}};
    auto& device = world.add<TMultiClockDevice_NDK20>("NDK-20", 4, 0, "COM3");
    ASSERT_EQ(world.controls.size(), 1u);
    platform::FakeVendorClockControl& control = *world.controls[0];

    EXPECT_TRUE(device.DownloadEvents());
    // Second 0 as the terminal gives it; the impossible date skipped.
    EXPECT_EQ(world.stored(),
              (std::vector<std::pair<int64_t, protocol::DateTime>>{
                  {501, at(2024, 6, 5, 7, 8, 0)}, {503, at(2024, 6, 5, 7, 10, 0)}}));
    EXPECT_TRUE(control.enabled);

    // A punch that cannot be stored stops the reading there.
    control.records.push_back({601, 2024, 6, 6, 8, 0, 0});
    control.records.push_back({602, 2024, 6, 6, 8, 1, 0});
    world.services->failStores = TMultiClockDevice::kPostAttempts;
    EXPECT_FALSE(device.DownloadEvents());
    // The four records read are 501, 502, 503 and 601; the skipped date counts as read too.
    EXPECT_EQ(control.readCount, 4u);  // 602 stays unread
    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.services->punchCount(), 3u);

    protocol::DateTime value;
    EXPECT_TRUE(device.GetDateTime(value));
    // From here on opening the control fails, and both operations must report it by returning
    // false.
    control.failing.insert("open");
    EXPECT_FALSE(device.GetDateTime(value));
    EXPECT_FALSE(device.DownloadEvents());
}

}  // namespace
}  // namespace server::terminals::ndk
