// Anviz A300/EP300/TC550: the frames byte for byte (poll frame, CRC check
// value, record times, the set-clock data) and the driver against its
// simulator over loopback TCP: blocks of 25, a corrupted block reply that
// ends the download without marking anything read, punches that cannot be
// stored, and the clock.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "server/terminals/anviz/anviz300_device.h"
#include "server/terminals/anviz/anviz300_frames.h"
#include "server/terminals/anviz/anviz_families.h"
#include "server/terminals/multi_clock_controller.h"
#include "tests/server/terminals/terminal_test_support.h"
#include "tests/sim/anviz/anviz300_simulator.h"

namespace server::terminals::anviz {
namespace {

using server::terminals::testing::at;
using server::terminals::testing::RecordingServices;

// Builds the text byte by byte, so zero bytes are kept, which a plain string literal would end at,
// and values above 127 such as 0xA5 can be written as ints.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// The poll frame reads as the start byte 0xA5, the device number 1 in four bytes with the high
// byte first, the command 0x38, a two-byte length of zero and the two CRC bytes.
TEST(Anviz300Frames, ByteExamples) {
    EXPECT_EQ(buildAnvizFrame(1, kCmdGetClock),
              bytes({0xA5, 0, 0, 0, 0x01, 0x38, 0, 0, 0x28, 0xCA}));
    // "123456789" is the customary check input for CRC routines, so a wrong polynomial, start
    // value or bit order shows up here.
    EXPECT_EQ(crc16Mcrf4xx("123456789"), 0x6F91);
    // Record times count seconds from 2 January 2000, not from 1 January; 86400 is exactly one day
    // later.
    EXPECT_EQ(decodeAnvizTime(0), at(2000, 1, 2));
    EXPECT_EQ(decodeAnvizTime(86400), at(2000, 1, 3));
    EXPECT_EQ(encodeAnvizTime(at(2000, 1, 3)), 86400u);
}

TEST(Anviz300Frames, RepliesWithABadCrcOrLengthAreRefused) {
    const std::string good = buildAnvizReply(1, kCmdGetClock, 0, bytes({24, 5, 6, 7, 8, 9}));
    ASSERT_TRUE(parseAnvizReply(good));
    // A reply carries its command plus 0x80, here 0xB8.
    EXPECT_EQ(parseAnvizReply(good)->ack, 0x38 + 0x80);
    std::string badCrc = good;
    badCrc.back() ^= 1;
    std::string badData = good;
    badData[10] ^= 1;
    // Five damaged copies: one bit changed in the CRC, one bit changed in the data, a byte
    // missing, a byte too many and a wrong start byte.
    for (const std::string& bad : {badCrc, badData, good.substr(0, good.size() - 1), good + "x",
                                   std::string("\xA4") + good.substr(1)})
        EXPECT_FALSE(parseAnvizReply(bad));
}

// A controller that knows the Anviz families, with services that record the punches it stores.
struct AnvizWorld {
    AnvizWorld() {
        auto recording = std::make_unique<RecordingServices>();
        // The plain pointer is taken before the controller receives the services, so the tests can
        // still inspect them. It is good only while the controller lives.
        services = recording.get();
        ClockModelTable table;
        addAnvizFamilies(table);
        controller = std::make_unique<TMultiClockController>(table, std::move(recording));
    }
    // Adds a device row as the controller would load it and points the device at the simulator's
    // port. The default COM_PORT, "TCP/IP", selects the network; the last test passes "COM1" to
    // get a device that must not use it.
    TMultiClockDevice_Anviz300& add(uint16_t port, std::string model = "A300",
                                    std::string comPort = "TCP/IP") {
        ClockDeviceRow row;
        row.DEVICE_MODEL = std::move(model);
        row.CLOCK_NUMBER = 1;
        row.COM_PORT = std::move(comPort);
        row.IP = "127.0.0.1";
        row.STATUS = "A";
        auto* device = dynamic_cast<TMultiClockDevice_Anviz300*>(controller->AddRow(row));
        EXPECT_NE(device, nullptr);
        if (device) device->SetLinkOptions({port, Milliseconds{1000}});
        return *device;
    }
    // A set hides repeated punches, so a test that cares about repeats also checks punchCount().
    std::set<int64_t> cards() {
        std::set<int64_t> out;
        for (auto& punch : services->punches) out.insert(punch.GetAsInteger("CARD_NUMBER"));
        return out;
    }
    RecordingServices* services = nullptr;
    std::unique_ptr<TMultiClockController> controller;
};

// The cards the simulator is expected to give its punches: consecutive from 1000, so 26 punches
// are cards 1000 to 1025.
std::set<int64_t> cardsFrom(int count) {
    std::set<int64_t> out;
    for (int i = 0; i < count; ++i) out.insert(1000 + i);
    return out;
}

TEST(Anviz300Driver, TwentySixNewRecordsTakeTwoBlocksThenAreMarkedRead) {
    for (const char* model : {"A300", "EP300", "TC550"}) {
        sim::Anviz300Simulator terminal(1);
        terminal.addPunches(26);
        AnvizWorld world;
        auto& device = world.add(terminal.port(), model);
        EXPECT_TRUE(device.DownloadEvents()) << model;
        EXPECT_EQ(world.cards(), cardsFrom(26));
        EXPECT_EQ(world.services->punches.front().GetAsDateTime("ACCESS_DATETIME"), at(2024, 3, 4));
        std::vector<std::string> blocks;
        // Byte 5 of a frame is the command and the data starts at byte 8, so this keeps the two
        // data bytes of each block request.
        for (const auto& frame : terminal.requests())
            if (static_cast<uint8_t>(frame[5]) == kCmdReadBlock)
                blocks.push_back(frame.substr(8, 2));
        // The second byte is the number of records asked for: 0x19 is 25, then 1 for the rest of
        // the 26. The first byte is 2 for the opening block and 0 for the one after it.
        EXPECT_EQ(blocks, (std::vector<std::string>{bytes({0x02, 0x19}), bytes({0x00, 0x01})}));
        EXPECT_EQ(terminal.unread(), 0u);
        // One mark covers both blocks, and a second download then finds nothing new, so the count
        // below stays at 26.
        EXPECT_EQ(terminal.markReads(), 1);
        EXPECT_TRUE(device.DownloadEvents());
        EXPECT_EQ(world.services->punchCount(), 26u);
    }
}

TEST(Anviz300Driver, CorruptBlockEndsTheDownloadWithNothingMarkedRead) {
    sim::Anviz300Simulator terminal(1);
    terminal.addPunches(60);
    // 60 punches need three blocks, of 25, 25 and 10, so the damage falls in the middle of the
    // download, after one good block.
    terminal.corruptBlock(2);
    AnvizWorld world;
    auto& device = world.add(terminal.port());
    EXPECT_FALSE(device.DownloadEvents());
    EXPECT_EQ(terminal.markReads(), 0);
    EXPECT_EQ(terminal.unread(), 60u);
    // The driver may not keep asking for the damaged block: no more reads than the three a whole
    // download needs.
    EXPECT_LE(terminal.blockReads(), 3);

    EXPECT_TRUE(device.DownloadEvents());
    // Only the set of cards is compared, because punches of the first good block may be stored
    // again by this second download.
    EXPECT_EQ(world.cards(), cardsFrom(60));
    EXPECT_EQ(terminal.unread(), 0u);
}

TEST(Anviz300Driver, PunchesNotStoredAreNotMarkedRead) {
    sim::Anviz300Simulator terminal(1);
    terminal.addPunches(10);
    AnvizWorld world;
    auto& device = world.add(terminal.port());
    // Far more failures than the ten punches, so none gets stored. The terminal must keep them all
    // unread for a later download.
    world.services->failStores = 1000;
    EXPECT_FALSE(device.DownloadEvents());
    EXPECT_EQ(terminal.markReads(), 0);
    EXPECT_EQ(terminal.unread(), 10u);
}

TEST(Anviz300Driver, ClockAndOtherPorts) {
    sim::Anviz300Simulator terminal(1);
    AnvizWorld world;
    auto& device = world.add(terminal.port());
    protocol::DateTime clock;
    ASSERT_TRUE(device.GetDateTime(clock));
    EXPECT_EQ(clock, at(2024, 1, 2, 3, 4, 5));
    ASSERT_TRUE(device.SetDateTime(at(2024, 5, 6, 7, 8, 9)));
    const auto frames = terminal.requests();
    // The data is the year less 2000 (24 is 0x18), then month, day, hour, minute and second, one
    // plain binary byte each.
    EXPECT_EQ(frames.back().substr(8, 6), bytes({0x18, 0x05, 0x06, 0x07, 0x08, 0x09}));

    AnvizWorld serial;
    // The row names a serial port but gets the port of a simulator that is listening. The calls
    // must fail without the simulator seeing a request, which tells a refusal from a failed
    // connection.
    auto& onSerial = serial.add(terminal.port(), "A300", "COM1");
    const size_t before = terminal.requests().size();
    EXPECT_FALSE(onSerial.DownloadEvents());
    EXPECT_FALSE(onSerial.GetDateTime(clock));
    EXPECT_EQ(terminal.requests().size(), before);
}

}  // namespace
}  // namespace server::terminals::anviz
