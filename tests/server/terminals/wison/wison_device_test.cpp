// The Varnolet USB driver against a simulated bridge over loopback HTTP:
// events stored, then marked read, and never marked when the list was
// malformed or short, a punch could not be stored, the bridge failed
// before the mark or new events came in meanwhile; a count that is not a
// number; a malformed record's error line written with tracing off;
// impossible dates skipped; the clock read to the millisecond and
// never set; a bridge that hangs ends the operation at its deadline; and,
// on a company's database, a bridge that fails between reading and marking
// has its events stored once by the next download.

#include "server/terminals/wison/wison_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "protocol/debug_log.h"
#include "server/terminals/multi_clock_controller.h"
#include "server/terminals/wison/wison_answer.h"
#include "server/terminals/wison/wison_families.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/terminals/terminal_test_support.h"
#include "tests/server/terminals/terminal_world.h"
#include "tests/sim/wison/wison_bridge_simulator.h"
#include "tests/support/test_ports.h"

namespace server::terminals::wison {
namespace {

using namespace std::chrono_literals;
using server::terminals::testing::at;
using server::terminals::testing::RecordingServices;
using sim::WisonBridgeSimulator;

// Replaces the driver's own waits in these tests. The hanging-bridge test runs two operations in a
// row and demands that both end within 10 s, so longer waits here would have to fit under that
// limit.
constexpr BridgeTimeouts kShortWaits{500ms, 500ms, 3000ms};

// One number feeds CLOCK_NUMBER, SERIAL_NUMBER and UUID. The database test depends on this: with
// clock 7 it names the device by serial number "7" in its request and counts the rows whose
// CLOCK_NUMBER is 7.
ClockDeviceRow wisonRow(int32_t clock, const std::string& ip, std::string comPort = "TCP/IP") {
    ClockDeviceRow row;
    row.UUID = "WISON-" + std::to_string(clock);
    row.DESCRIPTION = "Varnolet USB " + std::to_string(clock);
    row.DEVICE_MODEL = "WISON";
    row.CLOCK_NUMBER = clock;
    row.COM_PORT = std::move(comPort);
    row.IP = ip;
    row.SERIAL_NUMBER = std::to_string(clock);
    row.STATUS = "A";
    return row;
}

// A controller whose model table holds only the Wison families, over services that record punches
// in memory. The controller owns the services; the raw pointer kept here is valid only while the
// controller keeps them.
struct WisonWorld {
    WisonWorld() {
        auto recording = std::make_unique<RecordingServices>();
        // Taken before the unique_ptr is moved into the controller, because afterwards the local
        // pointer is empty.
        services = recording.get();
        ClockModelTable table;
        addWisonFamilies(table);
        controller = std::make_unique<TMultiClockController>(table, std::move(recording));
    }

    // Builds the device through the controller and the model table, as a stored row would, so the
    // cast also checks that the model "WISON" leads to this driver. The clock number is fixed at
    // 1, so a test that needs a second device makes a second world.
    TMultiClockDevice_Wison& add(const std::string& ip, std::string comPort = "TCP/IP") {
        auto* device = dynamic_cast<TMultiClockDevice_Wison*>(
            controller->AddRow(wisonRow(1, ip, std::move(comPort))));
        EXPECT_NE(device, nullptr);
        device->SetBridgeTimeouts(kShortWaits);
        return *device;
    }

    // A multiset ignores the order of storing but keeps duplicates, so a punch stored twice makes
    // a comparison fail instead of going unnoticed.
    std::multiset<int64_t> storedCards() {
        std::multiset<int64_t> out;
        for (auto& punch : services->punches) out.insert(punch.GetAsInteger("CARD_NUMBER"));
        return out;
    }

    RecordingServices* services = nullptr;
    std::unique_ptr<TMultiClockController> controller;
};

// Cards count up from firstCard, one minute apart from 08:00: a count of 3 gives 100 at 08:00, 101
// at 08:01 and 102 at 08:02. The index is used directly as the minute, so a count above 60 would
// produce times that do not exist.
void addPunches(WisonBridgeSimulator& bridge, int count, int64_t firstCard = 100) {
    for (int i = 0; i < count; ++i)
        bridge.state().addPunch(firstCard + i, {2024, 5, 21, 8, i, 0, 0});
}

using Requests = std::vector<std::string>;

TEST(WisonDriver, StoresEveryEventThenMarksThemRead) {
    WisonBridgeSimulator bridge;
    addPunches(bridge, 3);
    WisonWorld world;
    auto& device = world.add(bridge.address());

    EXPECT_TRUE(device.DownloadEvents());
    // Cards 100 to 102 are the three that addPunches made, each stored exactly once.
    EXPECT_EQ(world.storedCards(), (std::multiset<int64_t>{100, 101, 102}));
    EXPECT_EQ(world.services->punches[0].GetAsDateTime("ACCESS_DATETIME"), at(2024, 5, 21, 8, 0));
    EXPECT_EQ(bridge.state().readCount(), 3u);
    // The order matters: the second count comes after storing and before the mark. It shows
    // whether events arrived in the meantime, because the mark carries no list and would cover
    // them as well.
    EXPECT_EQ(bridge.requests(), (Requests{"/GetEventCount", "/GetEvents", "/GetEventCount",
                                           "/GeneralLogDataReaded"}));

    // Nothing new: one count, nothing stored, nothing marked.
    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.services->punchCount(), 3u);
    // Four requests from the first download plus the single count of the second.
    EXPECT_EQ(bridge.requests().size(), 5u);
}

// An unreadable count ends the download as a count of zero does: it answers true after one
// request, without asking for the list. The two waiting events stay unread, so a later download
// can still fetch them.
TEST(WisonDriver, CountThatIsNotANumberEndsTheDownloadWithNothingMarked) {
    WisonBridgeSimulator bridge;
    addPunches(bridge, 2);
    bridge.setAnswer("GetEventCount", WisonBridgeSimulator::framed({"n/a"}));
    WisonWorld world;
    auto& device = world.add(bridge.address());

    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(bridge.requests(), (Requests{"/GetEventCount"}));
    EXPECT_EQ(world.services->punchCount(), 0u);
    EXPECT_EQ(bridge.state().readCount(), 0u);
}

// Downloads that must leave every event unread on the bridge.
struct UnmarkedCase {
    const char* name;
    // Runs after the two punches are on the bridge and the device exists, but before the download,
    // so it can replace an answer, set a fault or make the services refuse punches.
    void (*script)(WisonBridgeSimulator&, RecordingServices&);
    // Zero except where the bridge drops at its third answer, the count before the mark. Both
    // punches have been stored by then, so the download fails with 2 stored and none marked.
    size_t stored;  // punches stored all the same
};

const UnmarkedCase kUnmarked[] = {
    {"MalformedRecordPostsNothing",
     [](WisonBridgeSimulator& b, RecordingServices&) {
         // The first record is good and the list has the two records the count announced, so only
         // the word CARD in place of a number is at fault. Nothing is stored even for card 100,
         // which requires the whole list to be read before the first punch is handed over.
         b.setAnswer("GetEvents",
                     WisonBridgeSimulator::framed(
                         {WisonBridgeSimulator::recordLine({100, {2024, 5, 21, 8, 0, 0, 0}}),
                          "1;0;CARD;2;0;0;21/05/2024 08:01:00;1"}));
     },
     0},
    {"ListShorterThanTheCountStoresNothing",
     [](WisonBridgeSimulator& b, RecordingServices&) {
         // The count claims 5 events while the list holds the 2 real ones. The driver has to
         // compare the two before storing, since storing the 2 and marking would lose whatever the
         // list left out.
         b.setAnswer("GetEventCount", WisonBridgeSimulator::framed({"5"}));
     },
     0},
    {"ListOfFewerThanFiveLines",
     [](WisonBridgeSimulator& b, RecordingServices&) {
         // An HTML page of two lines, such as a web server could send in place of the bridge's
         // framed answer.
         b.setAnswer("GetEvents", "<html>\r\n<body>\r\n");
     },
     0},
    {"PunchThatCannotBeStored",
     [](WisonBridgeSimulator&, RecordingServices& s) { s.failStores = 1000; }, 0},
    {"BridgeDropsBeforeTheMark",
     [](WisonBridgeSimulator& b, RecordingServices&) { b.faults().dropAtAnswer = 3; }, 2},
};

class WisonUnmarked : public ::testing::TestWithParam<UnmarkedCase> {};

TEST_P(WisonUnmarked, DownloadFailsAndMarksNothing) {
    WisonBridgeSimulator bridge;
    addPunches(bridge, 2);
    WisonWorld world;
    auto& device = world.add(bridge.address());
    // Applied last, so that a scripted answer or fault meets the download itself and not the
    // set-up.
    GetParam().script(bridge, *world.services);

    EXPECT_FALSE(device.DownloadEvents());
    EXPECT_EQ(world.services->punchCount(), GetParam().stored);
    // Checked from both sides: no mark request was sent, and the bridge's own state still has
    // every event unread.
    EXPECT_EQ(bridge.requestsOf("/GeneralLogDataReaded"), 0);
    EXPECT_EQ(bridge.state().readCount(), 0u);
}

// Uses the case's name as the test's suffix. GoogleTest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Faults, WisonUnmarked, ::testing::ValuesIn(kUnmarked),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WisonDriver, MalformedRecordWritesTheErrorLineEvenWithTracingOff) {
    // The log configuration belongs to the whole process, so it is kept here and put back before
    // the test ends; otherwise later tests would write into the removed folder.
    const protocol::DebugLogConfig saved = protocol::currentDebugLogConfig();
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("wison_log_" + std::to_string(::getpid()));
    // The test never creates this INI file, so nothing in it can turn tracing on. The error line
    // must be written regardless.
    protocol::setDebugLogConfig({folder / "none.INI", "wison", folder});
    WisonBridgeSimulator bridge;
    addPunches(bridge, 1);
    // The record stops after a date without a time, and the date has dashes where the other
    // scripted record has slashes, a time and one more field.
    bridge.setAnswer("GetEvents", WisonBridgeSimulator::framed({"1;0;12;2;0;0;31-12-2024"}));
    WisonWorld world;
    EXPECT_FALSE(world.add(bridge.address()).DownloadEvents());

    std::ifstream in(protocol::debugLogFilePath(protocol::DateTime::now()), std::ios::binary);
    // The whole log is read into memory first, so the folder can be removed and the text can still
    // be printed if the expectation fails.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    protocol::setDebugLogConfig(saved);
    std::filesystem::remove_all(folder);
    EXPECT_NE(text.find("Error de descarga Varnolet USB: registro ilegible"), std::string::npos)
        << text;
}

TEST(WisonDriver, EventArrivingWhileStoringIsNotMarkedUnread) {
    WisonBridgeSimulator bridge;
    addPunches(bridge, 2);
    // Card 900 reaches the bridge just after the list has been sent. The first count is therefore
    // 2 and the one before the mark is 3, and the difference holds the mark back.
    bridge.arriveAfterNextList({900, {2024, 5, 21, 9, 0, 0, 0}});
    WisonWorld world;
    auto& device = world.add(bridge.address());

    // Marking now would mark card 900 read without storing it.
    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.storedCards(), (std::multiset<int64_t>{100, 101}));
    EXPECT_EQ(bridge.requestsOf("/GeneralLogDataReaded"), 0);

    // Nothing was marked, so this list brings all three events, cards 100 and 101 for the second
    // time. That is why only card 900 is counted below.
    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.storedCards().count(900), 1u);
    EXPECT_EQ(bridge.state().readCount(), 3u);
}

// A well-formed record with an impossible date costs only itself, unlike a malformed one, which
// fails the whole download. 31 February is skipped, while 29 February exists because 2024 is a
// leap year.
TEST(WisonDriver, ImpossibleDateIsSkippedAndTheRestStoredAndMarked) {
    WisonBridgeSimulator bridge;
    bridge.state().addPunch(7, {2024, 2, 31, 10, 0, 0, 0});
    bridge.state().addPunch(8, {2024, 2, 29, 10, 0, 0, 0});
    WisonWorld world;
    auto& device = world.add(bridge.address());

    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.storedCards(), (std::multiset<int64_t>{8}));
    // The skipped event is marked as well. Left unread, it would come back with every later
    // download.
    EXPECT_EQ(bridge.state().readCount(), 2u);
}

TEST(WisonDriver, DownloadAllStoresEveryStoredEvent) {
    WisonBridgeSimulator bridge;
    addPunches(bridge, 3);
    // Leaves one event of three unread, so a download of new events alone could not store all
    // three cards.
    bridge.state().markRead(2);
    WisonWorld world;
    auto& device = world.add(bridge.address());

    EXPECT_TRUE(device.DownloadAllEvents());
    EXPECT_EQ(world.storedCards(), (std::multiset<int64_t>{100, 101, 102}));
    // The count rises from 2 to 3: this download also marks what was still unread.
    EXPECT_EQ(bridge.state().readCount(), 3u);
}

TEST(WisonDriver, ClockIsReadToTheMillisecondAndNeverSet) {
    WisonBridgeSimulator bridge;
    bridge.setAnswer("GetDate", WisonBridgeSimulator::framed({"21/05/2024 08:30:05.250"}));
    WisonWorld world;
    auto& device = world.add(bridge.address());

    protocol::DateTime clock;
    ASSERT_TRUE(device.GetDateTime(clock));
    EXPECT_EQ(clock, at(2024, 5, 21, 8, 30, 5, 250));
    // The driver answers false without sending a request, as the request list below confirms.
    EXPECT_FALSE(device.SetDateTime(at(2024, 5, 21, 8, 30, 0)));
    // A clock that is off cannot be corrected: the check answers false.
    EXPECT_FALSE(device.VerifyTime());
    // One request comes from GetDateTime and one from VerifyTime, which has to read the clock
    // before it can judge it.
    EXPECT_EQ(bridge.requests(), (Requests{"/GetDate", "/GetDate"}));

    // The seconds are missing. An answer that arrives but cannot be read throws, whereas a bridge
    // that does not answer makes GetDateTime return false, as the hanging-bridge test expects.
    bridge.setAnswer("GetDate", WisonBridgeSimulator::framed({"21/05/2024 08:30"}));
    EXPECT_THROW(device.GetDateTime(clock), EBridgeAnswer);
}

// With COM1 in the row no request leaves the driver, whatever the operation. The return values
// differ: DownloadEvents and GetDateTime answer false, DownloadAllEvents answers true.
TEST(WisonDriver, OnlyATcpIpConnectionReachesTheBridge) {
    WisonBridgeSimulator bridge;
    addPunches(bridge, 1);
    WisonWorld world;
    auto& device = world.add(bridge.address(), "COM1");
    protocol::DateTime clock;
    EXPECT_FALSE(device.DownloadEvents());
    EXPECT_TRUE(device.DownloadAllEvents());
    EXPECT_FALSE(device.GetDateTime(clock));
    EXPECT_TRUE(bridge.requests().empty());
}

TEST(WisonDriver, HangingOrAbsentBridgeEndsEachOperationAtItsDeadline) {
    WisonBridgeSimulator bridge;
    addPunches(bridge, 1);
    bridge.faults().hang = true;
    WisonWorld world;
    auto& hanging = world.add(bridge.address());
    const auto start = std::chrono::steady_clock::now();
    protocol::DateTime clock;
    EXPECT_FALSE(hanging.DownloadEvents());
    EXPECT_FALSE(hanging.GetDateTime(clock));
    // Covers both operations together, so neither may wait on the bridge without a limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    // A separate world keeps the absent bridge's recorded punches apart from those of the hanging
    // one.
    WisonWorld other;
    const uint16_t closedPort = test_support::ReservedPort();  // nothing listens there
    auto& absent = other.add("127.0.0.1:" + std::to_string(closedPort));
    EXPECT_FALSE(absent.DownloadEvents());
    EXPECT_EQ(other.services->punchCount(), 0u);
}

// On a company's database, through the server's table of families and the
// company's punch command.
TEST(WisonDriver, BridgeFailingBetweenReadingAndMarkingHasItsEventsStoredOnceLater) {
    ClockModelTable wison;
    addWisonFamilies(wison);
    server::terminals::testing::TerminalWorld world(std::vector<ClockFamily>(wison.families()));
    WisonBridgeSimulator bridge;
    addPunches(bridge, 3);
    bridge.faults().dropAtAnswer = 3;  // the count before the mark
    auto* device = dynamic_cast<TMultiClockDevice_Wison*>(
        world.controller->AddRow(wisonRow(7, bridge.address())));
    ASSERT_NE(device, nullptr);
    device->SetBridgeTimeouts(kShortWaits);
    // Counts the rows in the company's database rather than calls to a recording service, so a
    // duplicate that the punch command turns away does not count.
    const auto stored = [&] {
        return server::core::testing::queryValue(
            world.company.MainDatabase(),
            "SELECT COUNT(*) FROM EMPLOYEE_ACCESSES WHERE CLOCK_NUMBER = 7");
    };

    // Runs the download as a client's request would and returns the answer's code: in this test 6
    // for the failed download and 1 for the complete one.
    const auto download = [&] {
        auto request = server::terminals::testing::request("MULTI_CLOCK_DOWNLOAD_NOW");
        request.SetAsString("MODEL", "WISON");
        request.SetAsString("SERIAL_NUMBER", "7");
        return world.run(std::move(request)).Code;
    };
    EXPECT_EQ(download(), 6);
    EXPECT_EQ(bridge.state().readCount(), 0u);
    // All three punches were committed to storage before the connection dropped, although the
    // command reports a failure and the bridge still has them unread.
    EXPECT_EQ(stored(), "3");

    EXPECT_EQ(download(), 1);
    EXPECT_EQ(bridge.state().readCount(), 3u);
    // The second download received the same three events again. The total stays at 3 because the
    // repeats add no rows, which is what makes it harmless to leave events unmarked after a
    // failure.
    EXPECT_EQ(stored(), "3");
}

}  // namespace
}  // namespace server::terminals::wison
