// The ZK driver against its simulator over loopback TCP: logs of 0, 30 and
// 3,000 records (inline and chunked), cleared only once every record was
// stored; a connection dropped in the middle of the chunked read; a
// terminal that demands a communication key; a record whose user id is not
// a number; punches that cannot be stored; and the clock.

#include "server/terminals/zk/zk_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "server/terminals/multi_clock_controller.h"
#include "server/terminals/zk/zk_families.h"
#include "tests/server/terminals/terminal_test_support.h"
#include "tests/sim/zk/zk_simulator.h"
#include "tests/support/test_ports.h"

namespace server::terminals::zk {
namespace {

using server::terminals::testing::at;
using server::terminals::testing::RecordingServices;
using sim::ZkSimulator;

// A controller that knows only the ZK families, over recording services. The controller owns the
// services, so the raw pointer is taken before the move and is valid only while the controller
// keeps them.
struct ZkWorld {
    ZkWorld() {
        auto recording = std::make_unique<RecordingServices>();
        services = recording.get();
        ClockModelTable table;
        addZkFamilies(table);
        controller = std::make_unique<TMultiClockController>(table, std::move(recording));
    }

    TMultiClockDevice_ZK& add(uint16_t port, std::string comPort = "TCP/IP") {
        ClockDeviceRow row;
        row.DEVICE_MODEL = "ZK";
        row.CLOCK_NUMBER = 1;
        row.COM_PORT = std::move(comPort);
        row.IP = "127.0.0.1";
        row.STATUS = "A";
        auto* device = dynamic_cast<TMultiClockDevice_ZK*>(controller->AddRow(row));
        EXPECT_NE(device, nullptr);
        // The row carries an address but no port, so the simulator's port is given here, along
        // with a one-second wait that keeps failing links short.
        device->SetLinkOptions({port, Milliseconds{1000}});
        return *device;
    }

    std::multiset<int64_t> storedCards() {
        std::multiset<int64_t> out;
        for (auto& punch : services->punches) out.insert(punch.GetAsInteger("CARD_NUMBER"));
        return out;
    }

    RecordingServices* services = nullptr;
    std::unique_ptr<TMultiClockController> controller;
};

// The cards expected from the simulator's addPunches, which numbers them from 1000: cards(3) is
// 1000, 1001 and 1002. As a multiset it also exposes a punch stored twice.
std::multiset<int64_t> cards(int count, int64_t first = 1000) {
    std::multiset<int64_t> out;
    for (int i = 0; i < count; ++i) out.insert(first + i);
    return out;
}

struct SizeCase {
    int records;
    // For 3,000 records the log is 120,004 bytes: one chunk of 65,472 leaves 54,532, which fits in
    // a second, hence 2.
    int chunkReads;  // 0: answered inline
};

class ZkDownload : public ::testing::TestWithParam<SizeCase> {};

// Covers one whole download per size: disable, read, store, clear, enable. The order protects the
// punches, since one made between the read and the clear would be erased without having been read.
TEST_P(ZkDownload, StoresEveryPunchThenClearsWithTheTerminalDisabled) {
    const SizeCase c = GetParam();
    ZkSimulator terminal;
    terminal.addPunches(c.records);
    ZkWorld world;
    auto& device = world.add(terminal.port());

    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.storedCards(), cards(c.records));
    EXPECT_EQ(terminal.logSize(), 0u);
    // An empty log is not cleared, because there is nothing to remove.
    EXPECT_EQ(terminal.clears(), c.records > 0 ? 1 : 0);
    EXPECT_EQ(terminal.chunkReads(), c.chunkReads);
    // The buffer is freed once per chunked read, not once per chunk: 3,000 records take two chunks
    // and one free.
    EXPECT_EQ(terminal.frees(), c.chunkReads > 0 ? 1 : 0);
    EXPECT_EQ(terminal.disables(), 1);
    EXPECT_TRUE(terminal.enabled());
    // Disabled before the read, enabled after the clear.
    const auto commands = terminal.commands();
    // Index of the first time a command was sent. A command that was never sent gives the size of
    // the list, so a missing left-hand command fails the comparisons below.
    const auto position = [&](uint16_t code) {
        return std::find(commands.begin(), commands.end(), code) - commands.begin();
    };
    EXPECT_LT(position(kCmdDisable), position(kCmdReadAttendance));
    // Skipped for an empty log, where no clear was sent and its position would be the end of the
    // list.
    if (c.records > 0) EXPECT_LT(position(kCmdClearAttendance), position(kCmdEnable));
    // A failed EXPECT does not stop the test, so front() is guarded against an empty list.
    if (c.records > 0 && !world.services->punches.empty()) {
        EXPECT_EQ(world.services->punches.front().GetAsDateTime("ACCESS_DATETIME"),
                  at(2024, 3, 4, 0, 0));
    }

    // Nothing new: the next download stores nothing more.
    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.services->punchCount(), size_t(c.records));
}

// 3,000 records are 120,004 bytes: two chunks of at most 65,472.
INSTANTIATE_TEST_SUITE_P(Sizes, ZkDownload,
                         ::testing::Values(SizeCase{0, 0}, SizeCase{30, 1}, SizeCase{3000, 2}));

// With 40 bytes a record and 4 in front, 20 records make 804 bytes and come inline, while the 30
// of the sized test make 1,204 and are read as a chunk.
TEST(ZkDriver, SmallLogIsAnsweredInline) {
    ZkSimulator terminal;
    terminal.addPunches(20);
    ZkWorld world;
    auto& device = world.add(terminal.port());
    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.storedCards(), cards(20));
    EXPECT_EQ(terminal.chunkReads(), 0);
    EXPECT_EQ(terminal.clears(), 1);
}

TEST(ZkDriver, DropInTheMiddleOfTheChunkedReadClearsNothing) {
    ZkSimulator terminal;
    terminal.addPunches(3000);
    ZkWorld world;
    auto& device = world.add(terminal.port());
    // Answers: connect, option, disable, read, first chunk, second chunk.
    terminal.faults().dropAtAnswer = 6;
    // Cuts the sixth answer after 3,000 bytes, in the middle of the second chunk, when the first
    // has already arrived whole.
    terminal.faults().dropAfterBytes = 3000;

    EXPECT_FALSE(device.DownloadEvents());
    EXPECT_EQ(terminal.clears(), 0);
    EXPECT_EQ(terminal.logSize(), 3000u);
    // The first chunk alone held more than 1,600 complete records, yet none was stored: the log
    // must be complete before any punch is handed over.
    EXPECT_EQ(world.services->punchCount(), 0u);

    // The next poll stores each punch once, then clears.
    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.storedCards(), cards(3000));
    EXPECT_EQ(terminal.clears(), 1);
    // Checked after the retry, since the dropped download had already disabled the terminal.
    EXPECT_TRUE(terminal.enabled());
}

TEST(ZkDriver, PunchesThatCannotBeStoredAreNotCleared) {
    ZkSimulator terminal;
    terminal.addPunches(30);
    ZkWorld world;
    auto& device = world.add(terminal.port());
    // Far more failures than the 30 punches, so none of them gets through.
    world.services->failStores = 1000;
    EXPECT_FALSE(device.DownloadEvents());
    EXPECT_EQ(terminal.clears(), 0);
    EXPECT_EQ(terminal.logSize(), 30u);
    // A failed download must still enable the terminal, or employees could no longer punch on it.
    EXPECT_TRUE(terminal.enabled());
}

TEST(ZkDriver, CommunicationKeyIsAnErrorNotAnEmptyDownload) {
    ZkSimulator terminal;
    terminal.addPunches(5);
    terminal.setUnauthorized(true);
    ZkWorld world;
    auto& device = world.add(terminal.port());
    // False here, whereas a log of 0 records answers true, so a caller can tell a refused
    // connection from a terminal with nothing new.
    EXPECT_FALSE(device.DownloadEvents());
    EXPECT_EQ(terminal.clears(), 0);
    EXPECT_EQ(world.services->punchCount(), 0u);
    protocol::DateTime clock;
    EXPECT_FALSE(device.GetDateTime(clock));
}

TEST(ZkDriver, NonNumericUserIdIsSkippedAndTheRestStored) {
    ZkSimulator terminal;
    terminal.addPunches(3);
    terminal.addPunch("AB-7", {2024, 3, 5, 9, 0, 0, 0});
    terminal.addPunch("1500", {2024, 2, 30, 9, 0, 0, 0});  // no such date: skipped
    ZkWorld world;
    auto& device = world.add(terminal.port());
    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.storedCards(), cards(3));
    // Records that can never become punches do not hold back the clear. A punch whose storing
    // fails does, because a later download may still succeed with it.
    EXPECT_EQ(terminal.clears(), 1);
}

// With nothing listening, all three operations answer false rather than throw.
TEST(ZkDriver, UnreachableTerminalIsAFailedDownload) {
    const uint16_t port = test_support::ReservedPort();  // nothing listens there
    ZkWorld world;
    auto& device = world.add(port);
    EXPECT_FALSE(device.DownloadEvents());
    protocol::DateTime clock;
    EXPECT_FALSE(device.GetDateTime(clock));
    EXPECT_FALSE(device.SetDateTime(at(2024, 5, 6, 7, 8, 9)));
}

TEST(ZkDriver, ReadsAndSetsTheClockOverTcpOnly) {
    ZkSimulator terminal;
    ZkWorld world;
    auto& device = world.add(terminal.port());
    protocol::DateTime clock;
    ASSERT_TRUE(device.GetDateTime(clock));
    EXPECT_EQ(clock, at(2024, 1, 2, 3, 4, 5));
    ASSERT_TRUE(device.SetDateTime(at(2025, 12, 31, 23, 59, 58)));
    const auto set = terminal.clock();
    // Compared field by field down to the second, leaving out the milliseconds, which the
    // terminal's time value cannot carry.
    EXPECT_EQ(std::make_tuple(set.year, set.month, set.day, set.hour, set.minute, set.second),
              std::make_tuple(2025, 12, 31, 23, 59, 58));
    // This driver refuses a download of all events with an exception rather than a false, so it
    // cannot be mistaken for a failed link.
    EXPECT_THROW(device.DownloadAllEvents(), EUnsupportedTerminalOperation);
}

}  // namespace
}  // namespace server::terminals::zk
