// The device base: the clock check and its 2-second margin, the broadcast
// that goes out at most every 3 seconds, the punch request and its export
// line, punches with impossible times, bounded retries of a batch and the
// export file kept inside the export folder.

#include "server/terminals/multi_clock_device.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "server/terminals/multi_clock_controller.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/terminals/terminal_test_support.h"

namespace server::terminals {
namespace {

using testing::RecordingServices;

// The base class is driven through a scripted device whose clock offset, reachability and answers
// are set by hand. Small helpers make rows with just the fields a test needs, and DeviceWorld adds
// them to a controller. Its services have a clock the tests can set, keep the punches and pushes
// they receive, and can be told to fail a number of stores. Tests that depend on time set that
// clock instead of waiting.
ClockDeviceRow row(int32_t clock) {
    ClockDeviceRow r;
    r.CLOCK_NUMBER = clock;
    return r;
}

// The mask describes one export line and the file name is taken relative to the services' export
// folder.
ClockDeviceRow exporting(int32_t clock, std::string mask, std::string file) {
    ClockDeviceRow r = row(clock);
    r.autoExport = true;
    r.EXPORT_MASK = std::move(mask);
    r.EXPORT_FILENAME = std::move(file);
    return r;
}

// The interval is in seconds, and 0 turns polling off for this device.
ClockDeviceRow polled(int32_t clock, int32_t interval) {
    ClockDeviceRow r = row(clock);
    r.downloadIntervalSeconds = interval;
    return r;
}
using testing::ScriptedDevice;

// The temporary folder is declared first and so removed last, after the controller that may still
// write into it.
struct DeviceWorld {
    DeviceWorld() {
        auto recording = std::make_unique<RecordingServices>();
        services = recording.get();
        // One level below the temporary folder, so that a file name leading out of the export
        // folder still lands where a test can look for it.
        services->folder = folder.path() / "export";
        ClockModelTable table;
        table.add({{"SIM"},
                   "TScripted",
                   [](int32_t n) { return std::make_unique<ScriptedDevice>(n); },
                   ClockTransportKind::Driver,
                   "",
                   "",
                   {}});
        controller = std::make_unique<TMultiClockController>(table, std::move(recording));
    }
    ScriptedDevice& add(ClockDeviceRow row) {
        row.DEVICE_MODEL = "SIM";
        if (row.COM_PORT.empty()) row.COM_PORT = "TCP/IP";
        // The cast holds because the table has a single family, and its factory makes scripted
        // devices.
        return static_cast<ScriptedDevice&>(*controller->AddRow(row));
    }
    server::core::testing::TempFolder folder;
    RecordingServices* services = nullptr;
    std::unique_ptr<TMultiClockController> controller;
};

// True means that the clock was set, so false covers a clock within the margin as well as a set
// that failed. The margin includes its end: 2000 ms is left alone and 2500 ms is corrected, in
// both directions. In the last case the set is tried once, refused and not repeated.
TEST(MultiClockDevice, TheClockIsSetOnlyWhenItDriftsMoreThanTwoSeconds) {
    struct Case {
        int64_t offsetMs;
        bool setAnswers;
        bool expected;
        int sets;
    } cases[] = {{1500, true, false, 0}, {-1500, true, false, 0}, {2000, true, false, 0},
                 {2500, true, true, 1},  {-2500, true, true, 1},  {2500, false, false, 1}};
    for (const Case& c : cases) {
        DeviceWorld world;
        world.services->clock = testing::at(2024, 3, 1, 10).milliseconds();
        ScriptedDevice& device = world.add(row(1));
        device.offsetMs = c.offsetMs;
        device.setAnswers = c.setAnswers;
        EXPECT_EQ(device.VerifyTime(), c.expected) << c.offsetMs;
        EXPECT_EQ(device.sets, c.sets) << c.offsetMs;
        // The offset stays as it was measured, even after a successful set: 2500 is still reported
        // until the clock is read again.
        EXPECT_EQ(device.ClockOffsetMs(), c.offsetMs);
    }
}

TEST(MultiClockDevice, AFailedClockReadKeepsTheLastOffset) {
    DeviceWorld world;
    ScriptedDevice& device = world.add(row(1));
    device.offsetMs = 1000;
    // One second lies within the margin, so this call measures the offset without setting the
    // clock.
    device.VerifyTime();
    device.reachable = false;
    EXPECT_FALSE(device.VerifyTime());
    EXPECT_EQ(device.ClockOffsetMs(), 1000);
}

TEST(MultiClockDevice, ContactIsBroadcastAtMostEveryThreeWholeSeconds) {
    DeviceWorld world;
    ScriptedDevice& device = world.add([] {
        ClockDeviceRow r = row(1);
        r.UUID = "DEV-1";
        return r;
    }());
    const auto t0 = testing::at(2024, 3, 1, 10);
    device.InfoChanged(t0);
    // 2900 ms are 2 whole seconds, so this contact brings no push; three contacts give two pushes
    // in all.
    device.InfoChanged(addMs(t0, 2900));  // within 3 s: none
    device.InfoChanged(addMs(t0, 5900));  // 3.0 s after the last one
    ASSERT_EQ(world.services->pushes.size(), 2u);
    const auto& push = world.services->pushes[1];
    EXPECT_EQ(push.GetAsString("Server"), "MULTI_CLOCK_INFOCHANGED");
    EXPECT_EQ(push.GetAsString("UUID"), "DEV-1");
    EXPECT_EQ(push.GetAsDateTime("LASTRECEPTION"), addMs(t0, 5900));
    // The row sets no interval, so the push carries 0.
    EXPECT_EQ(push.GetAsInteger("DOWNLOAD_INTERVAL"), 0);
    EXPECT_EQ(device.LastReception(), addMs(t0, 5900));
}

TEST(MultiClockDevice, APunchTravelsAsTheTerminalRequestAndIsExported) {
    DeviceWorld world;
    // The test creates neither the export folder nor "sub" in it, yet the file is expected there.
    ScriptedDevice& device =
        world.add(exporting(7, "TTTTT;C;DD/MM/YYYY HH:NN", "sub/fichadas.txt"));
    const auto when = testing::at(2024, 3, 1, 8, 15);
    ASSERT_TRUE(device.PostAccess(when, 42));
    ASSERT_EQ(world.services->punches.size(), 1u);
    const auto& r = world.services->punches[0];
    EXPECT_EQ(r.GetAsString("Server"), "EMPLOYEE_ACCESSES_ADD");
    EXPECT_TRUE(r.GetAsBoolean("AVOID_DUPLICATES"));
    EXPECT_EQ(r.GetAsString("UUID").size(), 22u);
    EXPECT_EQ(r.GetAsDateTime("ACCESS_DATETIME"), when);
    EXPECT_EQ(r.GetAsInteger("CARD_NUMBER"), 42);
    EXPECT_EQ(r.GetAsString("REAL_ACCESS"), "T");
    EXPECT_EQ(r.GetAsInteger("CLOCK_NUMBER"), 7);
    EXPECT_EQ(r.GetAsString("CHANGE_SESSION"), "CLOCK_SESSION");
    EXPECT_EQ(r.GetAsString("STATUS"), "T");
    std::ifstream in(world.services->folder / "sub" / "fichadas.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // TTTTT pads card 42 to five digits, C gives clock number 7, and NN stands for the minutes,
    // since MM is already the month. The line ends with CR and LF.
    EXPECT_EQ(text, "00042;7;01/03/2024 08:15\r\n");
}

// From the export folder this name would lead to the folder above it. The export is given up but
// the punch is stored all the same, because a bad file name must not cost a punch.
TEST(MultiClockDevice, AnExportNameLeavingTheFolderWritesNothingOutsideAndKeepsThePunch) {
    DeviceWorld world;
    ScriptedDevice& device = world.add(exporting(7, "TTTTT", "../escape.txt"));
    EXPECT_TRUE(device.PostAccess(testing::at(2024, 3, 1, 8), 1));
    EXPECT_EQ(world.services->punches.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(world.folder.path() / "escape.txt"));
}

// True here means dealt with, not stored: the caller can go on to the next punch instead of trying
// an impossible one again. The empty list at the end shows that nothing got through.
TEST(MultiClockDevice, ImpossibleTimesAndCardsAreSkippedAndNeverStored) {
    DeviceWorld world;
    ScriptedDevice& device = world.add(row(1));
    EXPECT_TRUE(device.PostAccess(protocol::CivilDateTime{2024, 13, 1, 8, 0, 0, 0}, 5));
    EXPECT_TRUE(device.PostAccess(protocol::CivilDateTime{2024, 2, 30, 8, 0, 0, 0}, 5));
    EXPECT_TRUE(device.PostAccess(protocol::DateTime(), 5));
    EXPECT_TRUE(device.PostAccess(testing::at(2165, 1, 1), 5));
    // So are cards their column cannot hold (never stored wrapped).
    EXPECT_TRUE(device.PostAccess(testing::at(2024, 3, 1, 8), int64_t{3000000000}));
    // One below the smallest 32-bit value, -2147483648. Wrapped, it would turn into the largest
    // positive card number.
    EXPECT_TRUE(device.PostAccess(testing::at(2024, 3, 1, 8), int64_t{-2147483649}));
    EXPECT_TRUE(world.services->punches.empty());
    // 2024 is a leap year, so 29 February exists, while the 30th above does not.
    EXPECT_TRUE(device.PostAccess(protocol::CivilDateTime{2024, 2, 29, 8, 0, 0, 0}, 5));
    EXPECT_EQ(world.services->punches.size(), 1u);
}

TEST(MultiClockDevice, ABatchRetriesEachPunchABoundedNumberOfTimes) {
    DeviceWorld world;
    ScriptedDevice& device = world.add(row(1));
    const std::vector<TerminalPunch> batch = {{{2024, 3, 1, 8, 0, 0, 0}, 1},
                                              {{2024, 3, 1, 9, 0, 0, 0}, 2}};
    // Every attempt but the last fails for the first punch. Each failed store uses up one of
    // these, so the second punch goes through at its first attempt.
    world.services->failStores = TMultiClockDevice::kPostAttempts - 1;
    EXPECT_TRUE(device.PostAccesses(batch));  // the first punch on its last attempt
    EXPECT_EQ(world.services->punches.size(), 2u);
    // More failures than the batch could use up, so what is left afterwards tells how many
    // attempts were made.
    world.services->failStores = 1000;
    EXPECT_FALSE(device.PostAccesses(batch));
    // The first punch used up all its attempts and ended the batch. Trying the second one too
    // would have taken twice as many.
    EXPECT_EQ(world.services->failStores, 1000 - TMultiClockDevice::kPostAttempts);
}

TEST(MultiClockDevice, APollingDownloadWaitsForItsTimeAndAZeroIntervalNeverPolls) {
    DeviceWorld world;
    const auto t0 = testing::at(2024, 3, 1, 10);
    world.services->clock = t0.milliseconds();
    ScriptedDevice& often = world.add(polled(1, 60));
    ScriptedDevice& never = world.add(polled(2, 0));
    // Both get the same due time, so the zero interval alone keeps the second from polling.
    for (ScriptedDevice* d : {&often, &never}) d->SetNextDownload(addMs(t0, 20000));
    EXPECT_FALSE(often.RunDownloadIfDue());
    world.services->clock = addMs(t0, 20000).milliseconds();
    // The moment itself already counts as due: the clock stands exactly at 20 s after the start.
    EXPECT_TRUE(often.RunDownloadIfDue());
    EXPECT_FALSE(never.RunDownloadIfDue());
    EXPECT_FALSE(often.RunDownloadIfDue());  // next one 60 s later
    EXPECT_EQ(often.downloads.load(), 1);
    EXPECT_EQ(never.downloads.load(), 0);
    // The interval governs polling alone; a direct call downloads without looking at it.
    EXPECT_TRUE(never.DownloadEvents());  // commands still download it
}

}  // namespace
}  // namespace server::terminals
