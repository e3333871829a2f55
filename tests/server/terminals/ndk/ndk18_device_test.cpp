// The NDK-18 driver against its simulator: the set-clock exchange byte for
// byte, downloads of 0, 1 and several hundred punches, a drop mid-download
// that the next poll recovers, a reply with a wrong checksum, the 16-bit
// terminal id, no full download, and the FP_CLOCK paths.

#include "server/terminals/ndk/ndk18_device.h"

#include <gtest/gtest.h>

#include "tests/server/terminals/ndk/ndk_test_world.h"
#include "tests/sim/ndk/ndk18_simulator.h"

namespace server::terminals::ndk {
namespace {

using sim::Ndk18Simulator;
using testing::at;
using testing::expected;
using testing::NdkWorld;
using testing::punchesFrom;
using testing::usersTable;

// Byte 6 holds the command only in the 16-byte frames. The size test runs first and keeps the
// shorter packets out: byte 6 of the 10-byte data packet, for example, belongs to the time value
// and could match by chance.
int framesWith(const Ndk18Simulator& terminal, uint8_t command) {
    int count = 0;
    for (const auto& frame : terminal.frames()) count += frame.size() == 16 && frame[6] == command;
    return count;
}

TEST(Ndk18Driver, SetClockExchangeByteForByte) {
    Ndk18Simulator terminal(1);
    NdkWorld world;
    auto& device = world.add<TMultiClockDevice_NDK18>("NDK-18", 1, terminal.port());
    ASSERT_TRUE(device.SetDateTime(at(2001, 3, 1, 8, 30, 0)));
    EXPECT_EQ(terminal.clock(), at(2001, 3, 1, 8, 30, 0));

    // disable, set-clock frame, data packet, enable.
    const auto frames = terminal.frames();
    // Fatal on purpose, since the lines below index into the list and a shorter one would be read
    // past its end.
    ASSERT_EQ(frames.size(), 4u);
    // The last two bytes are the sum of the fourteen before them, low byte first: 55 + AA + 01 +
    // 79 + 19 + 0F + 01 + 04 = 0x01A6, sent as A6 01.
    EXPECT_EQ(frames[1], (sim::Bytes{0x55, 0xAA, 0x01, 0x00, 0x79, 0x19, 0x0F, 0x01, 0x04, 0, 0, 0,
                                     0, 0, 0xA6, 0x01}));
    // Bytes 4 to 7 carry the new time as seconds since 2000, low byte first: 08 C5 30 02 is
    // 0x0230C508 = 36750600. The closing FF 01 is again the sum of the bytes before it, 0x01FF.
    EXPECT_EQ(frames[2], (sim::Bytes{0x5A, 0xA5, 0x01, 0x00, 0x08, 0xC5, 0x30, 0x02, 0xFF, 0x01}));
    const auto replies = terminal.replies();
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[1], (sim::Bytes{0x5A, 0xA5, 0x01, 0x00, 0x01, 0x00, 0x01, 0x01}));
    EXPECT_EQ(replies[2],
              (sim::Bytes{0xAA, 0x55, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0x01, 0x01}));

    protocol::DateTime value;
    ASSERT_TRUE(device.GetDateTime(value));
    EXPECT_EQ(value, at(2001, 3, 1, 8, 30, 0));
}

TEST(Ndk18Driver, DownloadsZeroOneAndSeveralHundredPunches) {
    for (int count : {0, 1, 500}) {
        // 258 is 0x0102, so its two id bytes differ and neither is zero. An id cut to 8 bits or
        // sent high byte first would show up in the frame checks at the end of the loop.
        Ndk18Simulator terminal(258);  // id 02 01 in every frame
        const auto punches = punchesFrom(count);
        terminal.addPunches(punches);
        NdkWorld world;
        auto& device = world.add<TMultiClockDevice_NDK18>("NDK-18", 258, terminal.port());

        EXPECT_TRUE(device.DownloadEvents()) << count;
        EXPECT_EQ(world.stored(), expected(punches));
        EXPECT_EQ(terminal.unreadCount(), 0u);
        EXPECT_TRUE(terminal.enabled());
        // Command 0x07 is the download request. One request fetches the whole batch, even 500
        // punches, and with nothing unread it is not sent.
        EXPECT_EQ(framesWith(terminal, 0x07), count > 0 ? 1 : 0);
        for (const auto& frame : terminal.frames()) {
            if (frame.size() != 16) continue;
            EXPECT_EQ(frame[2], 0x02);
            EXPECT_EQ(frame[3], 0x01);
        }
    }
}

TEST(Ndk18Driver, DropMidDownloadKeepsThePunchesForTheNextPoll) {
    Ndk18Simulator terminal(1);
    const auto punches = punchesFrom(300);
    terminal.addPunches(punches);
    NdkWorld world;
    auto& device = world.add<TMultiClockDevice_NDK18>("NDK-18", 1, terminal.port());
    // The drop applies to one download only, which is why the second call below succeeds on the
    // same device object without any reset.
    terminal.dropNextDownload();

    EXPECT_FALSE(device.DownloadEvents());
    // None of the punches may be posted from a reply that broke off, and the terminal must still
    // count all 300 as unread. Together these let the next poll store the batch complete and
    // without repeats.
    EXPECT_EQ(world.services->punchCount(), 0u);
    EXPECT_EQ(terminal.unreadCount(), 300u);

    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.stored(), expected(punches));
}

TEST(Ndk18Driver, AReplyWithAWrongChecksumFailsTheOperation) {
    Ndk18Simulator terminal(1);
    terminal.addPunches(punchesFrom(2));
    NdkWorld world;
    auto& device = world.add<TMultiClockDevice_NDK18>("NDK-18", 1, terminal.port());
    terminal.corruptNextReplyTo(0x0B);  // the disable's confirmation

    EXPECT_FALSE(device.DownloadEvents());
    // This count has to be taken before the second download, which goes through the exchange
    // again. It shows that a failed disable still leads to an enable, so an error does not leave
    // the terminal locked.
    EXPECT_EQ(framesWith(terminal, 0x0C), 1);  // enabled again all the same
    EXPECT_EQ(terminal.unreadCount(), 2u);
    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.services->punchCount(), 2u);
}

TEST(Ndk18Driver, FullDownloadIsNotSupported) {
    NdkWorld world;
    // No simulator is needed, because the refusal is an exception and not a false result. Callers
    // must tell it apart from a failed download.
    auto& device = world.add<TMultiClockDevice_NDK18>("NDK-18", 1, 1);
    EXPECT_THROW(device.DownloadAllEvents(), EUnsupportedTerminalOperation);
}

TEST(Ndk18Driver, SerialPortsAndUserNamesGoThroughFpClock) {
    NdkWorld world;
    // The script is filled before the device is added, because adding a serial device already
    // creates its control. The scripted second is 9, while the punch is expected with second 0.
    world.script = {{77, 2024, 6, 5, 7, 8, 9}};
    auto& device = world.add<TMultiClockDevice_NDK18>("NDK-18", 5, 0, "COM2");
    ASSERT_EQ(world.controls.size(), 1u);
    platform::FakeVendorClockControl& control = *world.controls[0];
    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(control.commPort, 2);
    EXPECT_EQ(world.stored(),
              (std::vector<std::pair<int64_t, protocol::DateTime>>{{77, at(2024, 6, 5, 7, 8, 0)}}));

    control.terminalCode = 31;
    protocol::MemTable users = usersTable({{77, "PEPE"}});
    EXPECT_TRUE(device.SetUserNames(users));
    EXPECT_EQ(control.userNames.at(77), "PEPE");
    EXPECT_EQ(device.TerminalCode(), 31);

    // Without the control's library the serial paths fail.
    control.failing.insert("open");
    protocol::DateTime value;
    // A control that cannot be opened makes both calls return false; no exception is expected to
    // reach the caller.
    EXPECT_FALSE(device.GetDateTime(value));
    EXPECT_FALSE(device.DownloadEvents());
}

}  // namespace
}  // namespace server::terminals::ndk
