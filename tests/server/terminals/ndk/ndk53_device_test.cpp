// The NDK-53 driver against its simulator: the single download request
// sized 20 bytes per punch, nothing new asked only once, a dropped
// download kept unread, impossible dates skipped, and no full download.

#include "server/terminals/ndk/ndk53_device.h"

#include <gtest/gtest.h>

#include "tests/server/terminals/ndk/ndk_test_world.h"
#include "tests/sim/ndk/ndk20_simulator.h"

namespace server::terminals::ndk {
namespace {

using sim::Ndk20Simulator;
using testing::at;
using testing::expected;
using testing::NdkWorld;
using testing::punchesFrom;

// Counts by byte 3, where this family keeps its command; the NDK-18 frames have it in byte 6.
int framesWith(const Ndk20Simulator& terminal, uint8_t command) {
    int count = 0;
    for (const auto& frame : terminal.frames()) count += frame[3] == command;
    return count;
}

TEST(Ndk53Driver, DownloadsZeroOneAndSeveralHundredPunches) {
    // The value 3 is there for the byte check at the end of the loop, and 400 shows that a large
    // batch still goes out as a single request. The NDK-20 would split it into blocks.
    for (int count : {0, 1, 3, 400}) {
        Ndk20Simulator terminal(1, Ndk20Simulator::Model::Ndk53);
        const auto punches = punchesFrom(count);
        terminal.addPunches(punches);
        NdkWorld world;
        auto& device = world.add<TMultiClockDevice_NDK53>("NDK-53", 1, terminal.port());

        EXPECT_TRUE(device.DownloadEvents()) << count;
        EXPECT_EQ(world.stored(), expected(punches));
        EXPECT_EQ(terminal.unreadCount(), 0u);
        EXPECT_EQ(terminal.markReadCount(), count > 0 ? 1u : 0u);
        EXPECT_TRUE(terminal.enabled());
        EXPECT_EQ(framesWith(terminal, 0xA1), count > 0 ? 1 : 0);
        // Nothing new: the count is asked once and nothing more.
        EXPECT_EQ(framesWith(terminal, 0xB4), count > 0 ? 3 : 1);
        if (count != 3) continue;
        for (const auto& frame : terminal.frames()) {
            if (frame[3] != 0xA1) continue;
            // Three punches at 20 bytes each are 60 = 0x3C bytes. The size appears twice, as four
            // bytes from byte 4 and as two bytes from byte 12, low byte first in both places.
            EXPECT_EQ(sim::Bytes(frame.begin() + 4, frame.begin() + 8),
                      (sim::Bytes{0x3C, 0x00, 0x00, 0x00}));
            EXPECT_EQ(frame[12], 0x3C);
            EXPECT_EQ(frame[13], 0x00);
        }
    }
}

TEST(Ndk53Driver, DropMidDownloadKeepsThePunchesForTheNextPoll) {
    Ndk20Simulator terminal(1, Ndk20Simulator::Model::Ndk53);
    const auto punches = punchesFrom(250);
    terminal.addPunches(punches);
    NdkWorld world;
    auto& device = world.add<TMultiClockDevice_NDK53>("NDK-53", 1, terminal.port());
    // Works for one download only, so the second call reads the same 250 punches again in full.
    terminal.dropNextDownload();

    EXPECT_FALSE(device.DownloadEvents());
    // The broken reply must not be posted in part, or the punches already stored would come a
    // second time with the next poll.
    EXPECT_EQ(world.services->punchCount(), 0u);
    EXPECT_EQ(terminal.unreadCount(), 250u);

    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.stored(), expected(punches));
}

TEST(Ndk53Driver, AnImpossibleDateIsSkippedNotStored) {
    Ndk20Simulator terminal(1, Ndk20Simulator::Model::Ndk53);
    auto punches = punchesFrom(3);
    // The month field has four bits and can hold 13, so the decoder has to check the range itself.
    // The whole raw value is 2024 + 13 * 4096 + 65536 = 120808.
    punches[0].rawTime = 2024u | 13u << 12 | 1u << 16;  // month 13
    terminal.addPunches(punches);
    NdkWorld world;
    auto& device = world.add<TMultiClockDevice_NDK53>("NDK-53", 1, terminal.port());
    EXPECT_TRUE(device.DownloadEvents());
    // expected() leaves out the impossible punch as well, so two of the three remain, and the
    // download still ends with nothing unread.
    EXPECT_EQ(world.stored(), expected(punches));
    EXPECT_EQ(terminal.unreadCount(), 0u);
}

TEST(Ndk53Driver, FullDownloadAnswersFalseWithoutTraffic) {
    Ndk20Simulator terminal(1, Ndk20Simulator::Model::Ndk53);
    terminal.addPunches(punchesFrom(2));
    NdkWorld world;
    auto& device = world.add<TMultiClockDevice_NDK53>("NDK-53", 1, terminal.port());
    EXPECT_FALSE(device.DownloadAllEvents());
    // The answer comes before any connection is opened. Here an unsupported full download is a
    // plain false, while the NDK-18 driver throws.
    EXPECT_EQ(terminal.connections(), 0);
}

TEST(Ndk53Driver, ClockAlwaysInLayoutTwo) {
    Ndk20Simulator terminal(9, Ndk20Simulator::Model::Ndk53);
    terminal.setClock(at(2012, 5, 31, 8, 15, 0));
    NdkWorld world;
    auto& device = world.add<TMultiClockDevice_NDK53>("NDK-53", 9, terminal.port());
    protocol::DateTime value;
    ASSERT_TRUE(device.GetDateTime(value));
    EXPECT_EQ(value, at(2012, 5, 31, 8, 15, 0));
    // A date far from the first one, with every field changed, so a field left out of the write
    // would show in the terminal's clock.
    ASSERT_TRUE(device.SetDateTime(at(2030, 12, 31, 23, 59, 58)));
    EXPECT_EQ(terminal.clock(), at(2030, 12, 31, 23, 59, 58));
    // The single 0xB2 is the clock read by GetDateTime above. Setting the clock must not add
    // another, because this model has just one layout.
    EXPECT_EQ(framesWith(terminal, 0xB2), 1);  // no layout detection before setting
}

}  // namespace
}  // namespace server::terminals::ndk
