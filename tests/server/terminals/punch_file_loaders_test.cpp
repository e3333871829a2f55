// Punch files from USB sticks: each format read in memory (blank lines
// skipped, a last line without a line feed read, a bad line named), and
// the loads through the engine for a session of the company: punches stored
// once for an active terminal of the family, code 10 for a clock that is
// not one, code 4 naming the line that cannot be read.

#include <gtest/gtest.h>

#include "server/terminals/punch_files.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/terminals/terminal_test_support.h"
#include "tests/server/terminals/terminal_world.h"

namespace server::terminals {
namespace {

using testing::at;

TEST(PunchFiles, Ut52LinesWithABlankLineAndNoFinalLineFeed) {
    const PunchFile file = readUt52File(
        "No\tMaq\tTarj\tx\ty\tz\tFecha\r\n"
        "1\t3\t101\t-\t-\t-\t2024/3/1 8:05:00\r\n"
        "\r\n"
        "2\t3\t102\t-\t-\t-\t2024/03/01 17:30:15");
    ASSERT_EQ(file.failedLine, 0) << file.failedText;
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(file.records[0].clockNumber, 3);
    EXPECT_EQ(file.records[0].cardNumber, 101);
    EXPECT_EQ(file.records[0].accessDateTime, at(2024, 3, 1, 8, 5));
    EXPECT_EQ(file.records[1].accessDateTime, at(2024, 3, 1, 17, 30, 15));
}

TEST(PunchFiles, ABadLineIsNamedWithItsNumber) {
    const PunchFile file = readUt52File("h\n1\t3\tabc\t-\t-\t-\t2024/3/1 8:05:00\n");
    EXPECT_EQ(file.failedLine, 2);
    EXPECT_EQ(file.failedText, "1\t3\tabc\t-\t-\t-\t2024/3/1 8:05:00");
    EXPECT_EQ(readUt1800File("h\n1\t3\t5\t-\t-\t2024/13/1 8:05:00").failedLine, 2);
}

TEST(PunchFiles, Anviz300RecordsAreBigEndianFromTheSecondOfJanuary2000) {
    std::string bytes("\x00\x00\x02", 3);
    bytes += std::string("\x00\x00\x00\x00\x2A\x00\x00\x00\x3C\x03\x00\x00\x00\x00", 14);
    bytes += std::string("\x00\x00\x01\x00\x00\x00\x00\x0E\x10\x02\x00\x00\x00\x00", 14);
    const PunchFile file = readAnviz300File(bytes, 9);
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(file.records[0].cardNumber, 42);
    EXPECT_EQ(file.records[0].accessDateTime, at(2000, 1, 2, 0, 1));
    EXPECT_EQ(file.records[0].kind, 2);
    EXPECT_EQ(file.records[1].cardNumber, 65536);
    EXPECT_EQ(file.records[1].accessDateTime, at(2000, 1, 2, 1));
    EXPECT_EQ(file.records[1].clockNumber, 9);
    EXPECT_NE(readAnviz300File(std::string("\x00\x00\x02", 3), 9).failedLine, 0);  // short
}

TEST(PunchFiles, Ndk20PlainAndScrambledFiles) {
    const PunchFile plain = readNdk20File(
        "cabecera\r\n0\t259\t77\t-\t2\t-\t2012/05/31  08:15\r\n0\t3\t78\t-\t1\t-\t31/05/2012 "
        "09:00:05\r\n");
    ASSERT_EQ(plain.failedLine, 0) << plain.failedText;
    ASSERT_EQ(plain.records.size(), 2u);
    EXPECT_EQ(plain.records[0].clockNumber, 3);  // low byte of 259
    EXPECT_EQ(plain.records[0].accessDateTime, at(2012, 5, 31, 8, 15));
    EXPECT_EQ(plain.records[0].kind, 1);
    EXPECT_EQ(plain.records[1].accessDateTime, at(2012, 5, 31, 9, 0, 5));

    std::string scrambled = "cabecera\r\n0\t3\t77\t-\t-\t-\t2012/05/31  08:15:42\r\n";
    for (char& c : scrambled) c = static_cast<char>(static_cast<unsigned char>(c) ^ 0xD7);
    const PunchFile unscrambled = readNdk20File(scrambled);
    ASSERT_EQ(unscrambled.records.size(), 1u) << unscrambled.failedText;
    EXPECT_EQ(unscrambled.records[0].accessDateTime, at(2012, 5, 31, 8, 15, 42));
}

TEST(PunchFiles, Ut610BytesWithTheirMarkAndZeros) {
    std::string utf16;
    for (char c : std::string("No\tM\r\n1\t4\t55\t-\t-\t-\t-\t-\t-\t2024-3-1 7:00:00\r\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    const PunchFile file = readUt610File(std::string("\xFF\xFE", 2) + utf16);
    ASSERT_EQ(file.failedLine, 0) << file.failedText;  // the header is known by its "No"
    ASSERT_EQ(file.records.size(), 1u);
    EXPECT_EQ(file.records[0].cardNumber, 55);
}

std::vector<ClockFamily> ut52Family() {
    return {{{"UT52"},
             "TMultiClockDevice_UT52",
             [](int32_t n) { return std::make_unique<testing::ScriptedDevice>(n); },
             ClockTransportKind::Driver,
             "",
             "",
             {}}};
}

protocol::TClientServerMessage load(const std::string& file) {
    auto r = testing::request("LOAD_UT52_FILE");
    r.Stream(0).write(file);
    return r;
}

TEST(PunchFileLoads, AnActiveTerminalsFileIsStoredOnceAndAnotherClockIsRefused) {
    testing::TerminalWorld world(ut52Family());
    ClockDeviceRow row;
    row.CLOCK_NUMBER = 3;
    row.DEVICE_MODEL = "UT52";
    row.COM_PORT = "TCP/IP";
    row.STATUS = "A";
    world.controller->AddRow(row);
    const std::string file =
        "h\n1\t3\t101\t-\t-\t-\t2024/3/1 8:05:00\n\n2\t3\t102\t-\t-\t-\t2024/3/1 9:00:00";
    auto done = world.run(load(file));
    ASSERT_EQ(done.Code, 1) << done.GetAsString("ERROR_MSG");
    EXPECT_EQ(done.GetAsInteger("TOTAL_ITEMS"), 2);
    EXPECT_EQ(world.run(load(file)).Code, 1);  // again: found stored
    EXPECT_EQ(server::core::testing::queryValue(world.company.MainDatabase(),
                                                "SELECT COUNT(*) FROM EMPLOYEE_ACCESSES"),
              "2");
    auto refused = world.run(load("h\n1\t8\t101\t-\t-\t-\t2024/3/1 8:05:00\n"));
    EXPECT_EQ(refused.Code, 10);
    auto bad = world.run(load("h\n1\t3\tabc\t-\t-\t-\t2024/3/1 8:05:00\n"));
    EXPECT_EQ(bad.Code, 4);
    EXPECT_NE(bad.GetAsString("ERROR_MSG").find("linea 2"), std::string::npos);
}

// A punch typed at a client with a fraction of a second and the same card's
// punch of that second from a terminal's file are one punch.
TEST(PunchFileLoads, AFileLineOfATypedPunchsSecondIsStoredOnce) {
    testing::TerminalWorld world(ut52Family());
    ClockDeviceRow row;
    row.CLOCK_NUMBER = 3;
    row.DEVICE_MODEL = "UT52";
    row.COM_PORT = "TCP/IP";
    row.STATUS = "A";
    world.controller->AddRow(row);
    auto typed = testing::request("EMPLOYEE_ACCESSES_ADD");
    typed.SetAsString("REAL_ACCESS", "F");
    typed.SetAsInteger("CARD_NUMBER", 101);
    typed.SetAsDate("ACCESS_DATETIME_DATE", protocol::DateTime::fromDate(2024, 3, 1));
    typed.SetAsDateTime("ACCESS_DATETIME_TIME",
                        protocol::DateTime::fromMilliseconds((8 * 60 + 5) * 60'000 + 547));
    auto reply = world.run(std::move(typed));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    auto done = world.run(load("h\n1\t3\t101\t-\t-\t-\t2024/3/1 8:05:00\n"));
    ASSERT_EQ(done.Code, 1) << done.GetAsString("ERROR_MSG");
    EXPECT_EQ(server::core::testing::queryRows(
                  world.company.MainDatabase(),
                  "SELECT CAST(ACCESS_DATETIME AS VARCHAR(30)) FROM EMPLOYEE_ACCESSES"),
              std::vector<std::string>{"2024-03-01 08:05:00.0000"});
}

}  // namespace
}  // namespace server::terminals
