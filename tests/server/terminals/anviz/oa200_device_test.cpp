// OA200 terminals on a serial line: the driver against its simulator over a
// pseudo-terminal. The exact request lines (address 1 for clock number 0,
// the clock set one second before midnight, names with commas), a download
// that clears the terminal only when its count equals the punches handled
// (impossible dates skipped, lines without a record making no punch), an
// empty terminal, a record stream cut short, and the user names.

#include "server/terminals/anviz/oa200_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/terminals/anviz/anviz_families.h"
#include "server/terminals/multi_clock_controller.h"
#include "tests/server/terminals/terminal_test_support.h"
#include "tests/sim/anviz/oa200_simulator.h"
#include "tests/sim/sim_endpoints.h"

namespace server::terminals::anviz {
namespace {

using server::terminals::testing::at;
using server::terminals::testing::RecordingServices;

// Each test wires a real controller and OA200 device through a pseudo-terminal to a simulated
// terminal, runs one operation and then compares what both ends saw. The simulator keeps the
// request lines it received, its clock, its records and its users; the recording services keep the
// punches the device handed on. SerialWorld holds both ends, and its add() puts the timing below
// on the device before a test sends anything.
constexpr Oa200Timing kQuick{Milliseconds(0), Milliseconds(0), Milliseconds(10), Milliseconds(0),
                             Milliseconds(1500)};

// Member order matters here: line is built on terminal, and controller, declared last, is
// destroyed first, so the device goes away before the endpoint and the simulator it talks to.
struct SerialWorld {
    explicit SerialWorld(int address = 1) : terminal(address, "123"), line(terminal) {
        auto recording = std::make_unique<RecordingServices>();
        // Taken before the move below, which leaves recording empty. The controller then owns the
        // object, so this pointer is for looking at the results and must not be deleted.
        services = recording.get();
        ClockModelTable table;
        addAnvizFamilies(table);
        controller = std::make_unique<TMultiClockController>(table, std::move(recording));
    }
    // Adds a row whose port is the slave side of the pseudo-terminal. AddRow returns the base
    // type, so the cast checks that the table made an Anviz device and gives the tests its own
    // type.
    TMultiClockDevice_Anviz& add(int32_t clockNumber) {
        ClockDeviceRow row;
        row.DEVICE_MODEL = "OA200";
        row.CLOCK_NUMBER = clockNumber;
        row.COM_PORT = line.slaveName();
        row.STATUS = "A";
        auto* device = dynamic_cast<TMultiClockDevice_Anviz*>(controller->AddRow(row));
        EXPECT_NE(device, nullptr);
        device->SetTiming(kQuick);
        return *device;
    }
    std::vector<std::string> requests() const { return terminal.requests(); }
    // A multiset makes the order of storing irrelevant but still shows a punch stored twice, which
    // a plain set would hide.
    std::multiset<int64_t> cards() const {
        std::multiset<int64_t> out;
        for (auto& punch : services->punches) out.insert(punch.GetAsInteger("CARD_NUMBER"));
        return out;
    }

    sim::Oa200Simulator terminal;
    sim::SimPtyEndpoint line;
    RecordingServices* services = nullptr;
    std::unique_ptr<TMultiClockController> controller;
};

using Lines = std::vector<std::string>;

TEST(Oa200Serial, TheFamilyRowGivesTheLineItsSettings) {
    SerialWorld world;
    auto& device = world.add(1);
    ASSERT_NE(device.Connection(), nullptr);
    EXPECT_EQ(device.Connection()->Mode(), ClockConnectionMode::Serial);
    // The row carries no line settings; the text in brackets comes from the family that
    // addAnvizFamilies put in the table.
    EXPECT_EQ(device.Connection()->PortDescription(), world.line.slaveName() + " (9600;8;N;2;F;F)");
    EXPECT_EQ(device.Listener(), nullptr);  // a serial terminal never connects
    EXPECT_FALSE(device.IsNetwork());
    // An operation the model lacks throws instead of returning false, so it cannot be taken for a
    // download that failed.
    EXPECT_THROW(device.DownloadAllEvents(), EUnsupportedTerminalOperation);
}

TEST(Oa200Serial, ClockIsReadAndSetOneSecondBeforeMidnightWithTodaysDate) {
    SerialWorld world;
    auto& device = world.add(0);  // addressed as 1
    world.terminal.setClock(at(2023, 1, 2, 3, 4, 5));
    protocol::DateTime clock;
    ASSERT_TRUE(device.GetDateTime(clock));
    // The margin of five seconds allows for time passing between setting the simulated clock and
    // reading the answer.
    EXPECT_LT(std::abs(clock.milliseconds() - at(2023, 1, 2, 3, 4, 5).milliseconds()), 5000);

    // The half second shows that fractions are cut, not rounded: 23:59:59.500 is sent as 23:59:59.
    // Rounding up would send 00:00:00 with the date of the 6th, a whole day wrong.
    world.services->clock = at(2024, 5, 6, 23, 59, 59, 500).milliseconds();
    // An empty argument stands for the present time, taken from the services' clock set above.
    EXPECT_TRUE(device.SetDateTime({}));
    // Date and time travel as two requests, so both must come from one reading of the clock. A
    // second reading after midnight would pair the 6th with a time of the 7th.
    EXPECT_EQ(world.requests(), (Lines{"(1,sysclock)\r\n", "(1,setdate,2024,05,06)\r\n",
                                       "(1,settime,23,59,59)\r\n"}));
    EXPECT_LT(
        std::abs(world.terminal.clock().milliseconds() - at(2024, 5, 6, 23, 59, 59).milliseconds()),
        5000);

    // A given time is sent as it is; the services' clock still stands at 23:59:59 and is not used.
    EXPECT_TRUE(device.SetDateTime(at(2025, 12, 31, 7, 8, 9)));
    EXPECT_EQ(world.requests().back(), "(1,settime,07,08,09)\r\n");
}

// Each case starts from the same two good punches. With the impossible date the terminal holds 3
// records and 3 were handled, 2 stored and 1 skipped, so it is cleared. With the garbage line it
// also holds 3, but 2 were handled, so the records stay. In the last case 5 reported against 2
// handled keeps them too.
TEST(Oa200Serial, DownloadsClearOnlyWhenTheTerminalCountsWhatWasHandled) {
    struct Case {
        const char* name;
        std::vector<std::string> extraLines;
        int reportedCount;  // -1: the records held
        std::multiset<int64_t> stored;
        int clears;
    } cases[] = {
        {"all good", {}, -1, {1001, 1002}, 1},
        // An impossible date can never be stored: logged, skipped, counted.
        {"impossible date", {"(1,0,1003,2024-13-01 25:00:00)"}, -1, {1001, 1002}, 1},
        // A line without a record makes no punch from earlier fields.
        {"line without a record", {"garbage"}, -1, {1001, 1002}, 0},
        {"terminal counts otherwise", {}, 5, {1001, 1002}, 0},
    };
    for (const Case& c : cases) {
        SerialWorld world;
        auto& device = world.add(1);
        world.terminal.addPunch(1001, {2024, 3, 4, 8, 0, 0, 0});
        world.terminal.addPunch(1002, {2024, 3, 4, 17, 30, 0, 0});
        for (const std::string& line : c.extraLines) world.terminal.addRecordLine(line);
        world.terminal.setReportedCount(c.reportedCount);

        // Success means that the punches were read and stored, not that the terminal was cleared,
        // so it is expected in the cases with no clear as well.
        EXPECT_TRUE(device.DownloadEvents()) << c.name;
        EXPECT_EQ(world.cards(), c.stored) << c.name;
        EXPECT_EQ(world.terminal.clears(), c.clears) << c.name;
        EXPECT_EQ(world.services->punches.front().GetAsDateTime("ACCESS_DATETIME"),
                  at(2024, 3, 4, 8))
            << c.name;
        // The count is asked for after the records have been read, and kqclr goes out last, once
        // the two numbers agree. A clear sent earlier could erase records nobody had stored.
        const Lines expected = c.clears
                                   ? Lines{"(1,kqdata)\r\n", "(1,syscount)\r\n", "(1,kqclr)\r\n"}
                                   : Lines{"(1,kqdata)\r\n", "(1,syscount)\r\n"};
        EXPECT_EQ(world.requests(), expected) << c.name;
    }
}

TEST(Oa200Serial, AnEmptyTerminalIsASuccessfulDownloadWithoutFurtherRequests) {
    SerialWorld world;
    auto& device = world.add(1);
    EXPECT_TRUE(device.DownloadEvents());
    // An answer without records ends the download at once: neither the count nor a clear is
    // requested.
    EXPECT_EQ(world.requests(), Lines{"(1,kqdata)\r\n"});
    EXPECT_EQ(world.services->punchCount(), 0u);
}

TEST(Oa200Serial, ARecordStreamCutShortClearsNothingAndTheNextDownloadReadsAll) {
    SerialWorld world;
    auto& device = world.add(1);
    // Cards 2000 to 2002 at 9:00, 9:01 and 9:02, so that no two punches are alike.
    for (int i = 0; i < 3; ++i) world.terminal.addPunch(2000 + i, {2024, 3, 4, 9, i, 0, 0});
    // The answer to kqdata stops inside the second record; the line stays up.
    world.line.faults().dropAtAnswer = 1;
    world.line.faults().dropAfterBytes = 45;
    // The failure has to reach the caller, and all three records must remain in the terminal for
    // another try.
    EXPECT_FALSE(device.DownloadEvents());
    EXPECT_EQ(world.terminal.clears(), 0);
    EXPECT_EQ(world.terminal.records(), 3u);
    // One whole record came before the cut. The test accepts both storing it at once and storing
    // nothing.
    EXPECT_LE(world.services->punchCount(), 1u);

    // The same device and line are used again, so remains of the broken answer must not spoil this
    // one. The fault was set for one answer and no longer applies.
    EXPECT_TRUE(device.DownloadEvents());
    EXPECT_EQ(world.terminal.clears(), 1);
    EXPECT_EQ(world.terminal.records(), 0u);
}

TEST(Oa200Serial, UserNamesTravelWithoutCommasAndTheirDoorFlag) {
    SerialWorld world;
    auto& device = world.add(1);
    protocol::MemTable users;
    // The order of these definitions gives the field indexes 0, 1 and 2 used by the setters below.
    users.addFieldDef({"NUMBER", protocol::FieldType::Integer});
    users.addFieldDef({"NAME", protocol::FieldType::String, 15});
    users.addFieldDef({"ENABLE_DOOR_OPEN", protocol::FieldType::Boolean});
    users.open();
    // An empty table returns false and sends nothing: the request list checked at the end holds
    // the lines of the two later users and no others.
    EXPECT_FALSE(device.SetUserNames(users));  // nothing to send

    struct Row {
        int number;
        const char* name;
        bool door;
    };
    for (const Row& r : {Row{1234, "PEREZ,JUAN", true}, Row{70000, "ANA", false}}) {
        users.append();
        users.setInteger(0, r.number);  // 70000 is sent from its low 16 bits
        users.setString(1, r.name);
        users.setBoolean(2, r.door);
    }
    // Appending leaves the cursor on the last row, so it is moved back to the first before the
    // table is handed over.
    users.first();
    EXPECT_TRUE(device.SetUserNames(users));
    // A comma separates the fields of a request, so the one inside the name becomes a space; left
    // in, it would shift every field after it. The number 70000 becomes 70000 - 65536 = 4464. The
    // last field is 31 with the door flag and 15 without it.
    EXPECT_EQ(world.requests(),
              (Lines{"(1,ygmod,1234,PEREZ JUAN,,0,31)\r\n", "(1,ygmod,4464,ANA,,0,15)\r\n"}));
    EXPECT_EQ(world.terminal.users().at(1234).name, "PEREZ JUAN");
    EXPECT_EQ(world.terminal.users().at(4464).door, 15);
}

}  // namespace
}  // namespace server::terminals::anviz
