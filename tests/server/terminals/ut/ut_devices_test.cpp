// The UT families through the process's vendor controls: downloads, clock
// and user names against the fake control, the same operations failing
// cleanly without a vendor library (Linux), serial ports refused, the
// shared control taken in turns by terminals of two companies, and
// UT1800's file-only driver.

#include "server/terminals/ut/ut_devices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/fake_vendor_clock_control.h"
#include "platform/shared_vendor_controls.h"
#include "server/terminals/multi_clock_controller.h"
#include "server/terminals/ut/ut_families.h"
#include "tests/server/terminals/terminal_test_support.h"

namespace server::terminals::ut {
namespace {

using platform::FakeVendorClockControl;
using platform::VendorControlKind;
using server::terminals::testing::at;
using server::terminals::testing::RecordingServices;

// Installs a fake as the process's control of a kind for one test and puts
// the platform's back afterwards.
struct SharedFake {
    // The raw pointer is taken before ownership moves to the process-wide slot, so a test can
    // script and inspect the control the drivers use. It holds only until the slot is replaced.
    explicit SharedFake(VendorControlKind kind) : kind(kind) {
        auto owned = std::make_unique<FakeVendorClockControl>(kind);
        fake = owned.get();
        platform::replaceSharedVendorControl(kind, std::move(owned));
    }
    // A null control puts the platform's own back, so no later test meets this script. The fake
    // pointer must not be used after this.
    ~SharedFake() { platform::replaceSharedVendorControl(kind, nullptr); }
    VendorControlKind kind;
    FakeVendorClockControl* fake = nullptr;
};

// One company's terminals: a controller that knows the UT families and owns its recording
// services. The vendor control is not part of it but is shared by the whole process, so a test
// installs its fake separately.
struct UtWorld {
    UtWorld() {
        auto recording = std::make_unique<RecordingServices>();
        // Kept because the controller takes ownership below; it stays usable as long as the
        // controller keeps its services.
        services = recording.get();
        ClockModelTable table;
        addUtFamilies(table);
        controller = std::make_unique<TMultiClockController>(table, std::move(recording));
    }
    TMultiClockDevice& add(std::string model, int32_t clock, std::string comPort = "TCP/IP") {
        ClockDeviceRow row;
        row.DEVICE_MODEL = std::move(model);
        row.CLOCK_NUMBER = clock;
        row.COM_PORT = std::move(comPort);
        // The clock number is also the last part of the address, so clock 3 is reached at
        // 10.0.0.3.
        row.IP = "10.0.0." + std::to_string(clock);
        row.STATUS = "A";
        return *controller->AddRow(row);
    }
    RecordingServices* services = nullptr;
    std::unique_ptr<TMultiClockController> controller;
};

// Builds the name list that SetUserNames takes, with the number in field 0 and the name in field
// 1.
protocol::MemTable users(const std::vector<std::pair<int, std::string>>& rows) {
    protocol::MemTable table;
    table.addFieldDef({"NUMBER", protocol::FieldType::Integer});
    table.addFieldDef({"NAME", protocol::FieldType::String, 15});
    table.open();
    for (const auto& [number, name] : rows) {
        table.append();
        table.setInteger(0, number);
        table.setString(1, name);
    }
    // Appending leaves the cursor at the end, so it goes back to the first row for whoever reads
    // the table next.
    table.first();
    return table;
}

struct Family {
    const char* model;
    VendorControlKind kind;
};
// Each model with the kind of control its driver goes through. A fake installed under the other
// kind would never be called.
const Family kFamilies[] = {{"UT52", VendorControlKind::FP_CLOCK},
                            {"UT610", VendorControlKind::SBXPC}};

TEST(UtDrivers, DownloadPostsTheRecordsWithTheirSecondsAndStopsAtAFailedOne) {
    for (const Family& family : kFamilies) {
        SharedFake shared(family.kind);
        FakeVendorClockControl& control = *shared.fake;
        // Each record is a number followed by year, month, day, hour, minute and second. The
        // second one is dated 31 April, which does not exist.
        control.records = {{501, 2024, 6, 5, 7, 8, 9},
                           {502, 2024, 4, 31, 7, 9, 0},
                           {503, 2024, 6, 5, 7, 10, 0},
                           {504, 2024, 6, 5, 7, 11, 0}};
        UtWorld world;
        TMultiClockDevice& device = world.add(family.model, 3);

        // Each refused store uses up one failure, so the attempts for 501 exhaust them all and the
        // next download can store again.
        world.services->failStores = TMultiClockDevice::kPostAttempts;  // 501 cannot be stored
        EXPECT_FALSE(device.DownloadEvents()) << family.model;
        EXPECT_EQ(control.readCount, 1u);  // stopped at the first record
        EXPECT_EQ(control.networkAddress, "10.0.0.3:5005");
        // The terminal is enabled again even though the download failed; otherwise it would stay
        // locked for its users.
        EXPECT_TRUE(control.enabled);

        // The new records go on after 501: 502 has an impossible date, 503 and 504 are stored,
        // which makes two punches.
        EXPECT_TRUE(device.DownloadEvents());
        // 31 April is skipped; 501 was handed out when it failed.
        ASSERT_EQ(world.services->punchCount(), 2u);
        EXPECT_EQ(world.services->punches[0].GetAsInteger("CARD_NUMBER"), 503);
        EXPECT_EQ(world.services->punches[0].GetAsDateTime("ACCESS_DATETIME"),
                  at(2024, 6, 5, 7, 10, 0));

        // This reads all four records from the start, including 501. Three have a valid date, so
        // the count goes from 2 to 5 and index 2 is 501 with its 9 seconds kept.
        EXPECT_TRUE(device.DownloadAllEvents());
        ASSERT_EQ(world.services->punchCount(), 5u);
        EXPECT_EQ(world.services->punches[2].GetAsDateTime("ACCESS_DATETIME"),
                  at(2024, 6, 5, 7, 8, 9));
    }
}

TEST(UtDrivers, Ut52MarksNewRecordsAsRead) {
    SharedFake shared(VendorControlKind::FP_CLOCK);
    UtWorld world;
    // The fake has no records here, and an empty download still counts as a success.
    EXPECT_TRUE(world.add("UT52", 1).DownloadEvents());
    EXPECT_TRUE(shared.fake->readMark);
}

TEST(UtDrivers, ClockAndUserNamesThroughTheControl) {
    for (const Family& family : kFamilies) {
        SharedFake shared(family.kind);
        FakeVendorClockControl& control = *shared.fake;
        control.clockOffset = std::chrono::hours(1);
        UtWorld world;
        TMultiClockDevice& device = world.add(family.model, 4);

        protocol::DateTime value;
        ASSERT_TRUE(device.GetDateTime(value));
        const int64_t ahead = value.milliseconds() - protocol::DateTime::now().milliseconds();
        // One hour is 3,600,000 ms; the margin of 100 s on either side covers the time that passes
        // between the two clock readings.
        EXPECT_GT(ahead, 3'500'000);
        EXPECT_LT(ahead, 3'700'000);

        // The terminal takes the machine's clock, whatever was asked.
        EXPECT_TRUE(device.SetDateTime(protocol::DateTime::fromMilliseconds(
            protocol::DateTime::now().milliseconds() + 3'600'000)));
        // The value asked for was an hour ahead. Had the driver passed it on, the offset would
        // still be about an hour instead of zero.
        EXPECT_EQ(control.clockOffset, std::chrono::seconds(0));

        protocol::MemTable names = users({{10, "ANA"}, {11, "EVA"}});
        EXPECT_TRUE(device.SetUserNames(names));
        EXPECT_EQ(control.userNames, (std::map<int, std::string>{{10, "ANA"}, {11, "EVA"}}));

        // Not disabled, or not reached: nothing written, no success.
        control.failing.insert("setEnabled");
        // Rewound so that the refusal comes from the control and not from a cursor left past the
        // last name.
        names.first();
        EXPECT_FALSE(device.SetUserNames(names));
        // The assignment replaces the whole set, so setEnabled works again and open alone fails.
        control.failing = {"open"};
        names.first();
        EXPECT_FALSE(device.SetUserNames(names));
    }
}

TEST(UtDrivers, WithoutAVendorLibraryEveryOperationFails) {
    for (const Family& family : kFamilies) {
        platform::replaceSharedVendorControl(family.kind, nullptr);  // the platform's
        UtWorld world;
        TMultiClockDevice& device = world.add(family.model, 5);
        protocol::DateTime value;
        EXPECT_FALSE(device.GetDateTime(value));
        EXPECT_FALSE(device.SetDateTime(protocol::DateTime::now()));
        EXPECT_FALSE(device.DownloadEvents());
        EXPECT_FALSE(device.DownloadAllEvents());
        protocol::MemTable names = users({{1, "A"}});
        EXPECT_FALSE(device.SetUserNames(names));
    }
}

TEST(UtDrivers, SerialPortsAreNotServed) {
    SharedFake shared(VendorControlKind::FP_CLOCK);
    // A record is waiting, so a driver that did try the serial port would have something to
    // download.
    shared.fake->records = {{1, 2024, 1, 1, 1, 1, 1}};
    UtWorld world;
    TMultiClockDevice& device = world.add("UT52", 6, "COM1");
    protocol::DateTime value;
    EXPECT_FALSE(device.DownloadEvents());
    EXPECT_FALSE(device.GetDateTime(value));
    // The port is refused before the control is touched at all, not after a failed open.
    EXPECT_EQ(shared.fake->calls, 0);
}

// A control that notices a second caller inside an operation.
class WatchingControl final : public platform::VendorClockControl {
  public:
    explicit WatchingControl(VendorControlKind kind) : inner(kind) {}
    VendorControlKind kind() const override { return inner.kind(); }
    // Fixed to true so that the drivers go ahead and use this control.
    bool available() const override { return true; }
    void setCommPort(int port) override { inner.setCommPort(port); }
    void setReadMark(bool on) override { inner.setReadMark(on); }
    bool setNetworkAddress(std::string_view ip, int port) override {
        return inner.setNetworkAddress(ip, port);
    }
    bool open(int machine, int port) override {
        // The exchange sets the flag and returns its old value in one step. An old value of true
        // means that another caller opened and has not closed yet. The overlap is never cleared,
        // so a single one in the whole run is enough to fail the test.
        if (inside.exchange(true)) overlapped = true;
        return inner.open(machine, port);
    }
    bool close() override {
        // Cleared before the inner close and whatever that answers, so a failed close does not
        // look like an overlap later.
        inside = false;
        return inner.close();
    }
    bool setEnabled(int m, bool on) override { return inner.setEnabled(m, on); }
    bool readStatusValue(int m, int i, int& v) override { return inner.readStatusValue(m, i, v); }
    bool loadNewRecords(int m) override { return inner.loadNewRecords(m); }
    bool nextNewRecord(int m, platform::VendorRecord& r) override {
        return inner.nextNewRecord(m, r);
    }
    bool loadAllRecords(int m) override { return inner.loadAllRecords(m); }
    bool nextRecord(int m, platform::VendorRecord& r) override {
        std::this_thread::yield();  // give the other terminal a chance to cut in
        return inner.nextRecord(m, r);
    }
    bool readClock(int m, platform::VendorClock& c) override { return inner.readClock(m, c); }
    bool setClockFromPc(int m) override { return inner.setClockFromPc(m); }
    bool writeUserName(int code, int m, int e, std::string_view n) override {
        return inner.writeUserName(code, m, e, n);
    }
    bool readTerminalCode(int m, int& code) override { return inner.readTerminalCode(m, code); }
    int lastError() override { return inner.lastError(); }

    FakeVendorClockControl inner;
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
};

TEST(UtDrivers, TerminalsSharingTheControlTakeTurns) {
    auto owned = std::make_unique<WatchingControl>(VendorControlKind::SBXPC);
    WatchingControl* control = owned.get();
    // Fifty records at 07:00 to 07:49, all with valid dates, so none is skipped and each download
    // stores exactly 50.
    for (int i = 0; i < 50; ++i) control->inner.records.push_back({i, 2024, 6, 5, 7, i % 60, 0});
    platform::replaceSharedVendorControl(VendorControlKind::SBXPC, std::move(owned));

    // Each world has its own controller and services; what the two have in common is the control
    // installed above.
    UtWorld one, two;  // two companies
    TMultiClockDevice& first = one.add("UT610", 1);
    TMultiClockDevice& second = two.add("UT610", 2);
    std::thread a([&] {
        for (int i = 0; i < 20; ++i) first.DownloadAllEvents();
    });
    std::thread b([&] {
        for (int i = 0; i < 20; ++i) second.DownloadAllEvents();
    });
    // Both threads must be done before the checks, which read the punches without taking the
    // services' lock.
    a.join();
    b.join();
    EXPECT_FALSE(control->overlapped.load());
    // Each company stored what its own terminal read.
    EXPECT_EQ(one.services->punchCount(), 20u * 50u);
    EXPECT_EQ(two.services->punchCount(), 20u * 50u);
    // The clock number in the punch shows which terminal read it, so records handed to the wrong
    // company would show up here.
    EXPECT_EQ(one.services->punches[0].GetAsInteger("CLOCK_NUMBER"), 1);
    EXPECT_EQ(two.services->punches[0].GetAsInteger("CLOCK_NUMBER"), 2);
    // Ends the use of the watching control, so `control` must not be followed beyond this line.
    platform::replaceSharedVendorControl(VendorControlKind::SBXPC, nullptr);
}

TEST(UtDrivers, Ut1800TalksToNoTerminal) {
    UtWorld world;
    TMultiClockDevice& device = world.add("UT1800", 7);
    protocol::DateTime value;
    EXPECT_FALSE(device.GetDateTime(value));
    EXPECT_FALSE(device.SetDateTime(protocol::DateTime::now()));
    EXPECT_FALSE(device.DownloadEvents());
    EXPECT_FALSE(device.DownloadAllEvents());
    protocol::MemTable names = users({{1, "A"}});
    // The other operations answer false, but this one raises, so a caller has to be ready for
    // both.
    EXPECT_THROW(device.SetUserNames(names), EUnsupportedTerminalOperation);
}

}  // namespace
}  // namespace server::terminals::ut
