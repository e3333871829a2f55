// Punch files from USB sticks: each format read in memory (blank lines
// skipped, a last line without a line feed read, a bad line named or set
// aside), and the loads through the engine for a session of the company:
// punches stored once for an active terminal of the family, code 10 for a
// clock that is not one, a bad line reported and left out of the text
// files while the good ones load, code 4 naming the bad line of an NDK-20
// file.

#include <gtest/gtest.h>

#include <algorithm>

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

TEST(PunchFiles, AnNdk20BadLineFailsTheFileWithItsNumber) {
    const PunchFile file = readNdk20File("h\n0\t3\tabc\t-\t1\t-\t31/05/2012 09:00:05\n");
    EXPECT_EQ(file.failedLine, 2);
    EXPECT_EQ(file.failedText, "0\t3\tabc\t-\t1\t-\t31/05/2012 09:00:05");
    EXPECT_TRUE(file.skipped.empty());
}

// An NDK-20 file fails at a card or clock its column cannot hold, with the
// line's number; the column's own ends are read.
TEST(PunchFiles, AnNdk20NumberOutOfRangeFailsTheFileWithItsNumber) {
    const std::string good = "0\t3\t201\t-\t1\t-\t01/03/2024 08:05:00";
    for (const std::string bad : {"0\t3\t3000000000\t-\t1\t-\t01/03/2024 08:10:00",
                                  "0\t4294967299\t201\t-\t1\t-\t01/03/2024 08:10:00"}) {
        SCOPED_TRACE(bad);
        const PunchFile file = readNdk20File("h\n" + good + "\n" + bad + "\n");
        EXPECT_EQ(file.failedLine, 3);
        EXPECT_EQ(file.failedText, bad);
    }
    const PunchFile ends = readNdk20File(
        "h\n0\t2147483647\t2147483647\t-\t1\t-\t01/03/2024 08:05:00\n0\t3\t-2147483648\t-\t1\t-"
        "\t01/03/2024 08:06:00\n");
    EXPECT_EQ(ends.failedLine, 0) << ends.failedText;
    ASSERT_EQ(ends.records.size(), 2u);
    EXPECT_EQ(ends.records[0].cardNumber, 2147483647);
    EXPECT_EQ(ends.records[0].clockNumber, 255);  // its low byte
    EXPECT_EQ(ends.records[1].cardNumber, -2147483647 - 1);
}

// The text readers set a bad line aside, with its clock field and its place
// among the records, and read on.
TEST(PunchFiles, TextReadersSetABadLineAsideAndReadOn) {
    const std::string good52 = "1\t3\t101\t-\t-\t-\t2024/3/1 8:05:00";
    const std::string good1800 = "1\t3\t101\t-\t-\t2024/3/1 8:05:00";
    const std::string good18 = "1\t3\t101\t-\t1\t01/03/2024 08:05:00";
    const std::string good610 = "1\t3\t101\t-\t-\t-\t-\t-\t-\t2024-3-1 8:05:00";
    struct Case {
        const char* name;
        PunchFile (*read)(std::string_view);
        std::string file;
        std::string clockField;  // of the bad line
    } cases[] = {
        {"UT52 card", readUt52File,
         "h\n" + good52 + "\n1\t7\tabc\t-\t-\t-\t2024/3/1 9:00:00\n" + good52, "7"},
        {"UT52 one field", readUt52File, "h\n" + good52 + "\nbasura\n" + good52, ""},
        {"UT1800 date", readUt1800File,
         "h\n" + good1800 + "\n1\t3\t5\t-\t-\t2024/13/1 8:05:00\n" + good1800, "3"},
        {"NDK-18 clock", readNdk18File,
         "h\n" + good18 + "\n1\tx9\t101\t-\t1\t01/03/2024 08:05:00\n" + good18, "x9"},
        {"UT610 short", readUt610File, "No\n" + good610 + "\n1\t4\t55\n" + good610 + "\n", "4"},
        // Numbers their 32-bit columns cannot hold are bad values, never
        // wrapped (3000000000 would be card -1294967296, 4294967299 clock 3).
        {"UT52 card out of range", readUt52File,
         "h\n" + good52 + "\n1\t3\t3000000000\t-\t-\t-\t2024/3/1 9:00:00\n" + good52, "3"},
        {"UT52 clock out of range", readUt52File,
         "h\n" + good52 + "\n1\t4294967299\t101\t-\t-\t-\t2024/3/1 9:00:00\n" + good52,
         "4294967299"},
        {"UT1800 card below range", readUt1800File,
         "h\n" + good1800 + "\n1\t3\t-2147483649\t-\t-\t2024/3/1 8:05:00\n" + good1800, "3"},
        {"NDK-18 clock out of range", readNdk18File,
         "h\n" + good18 + "\n1\t4294967299\t101\t-\t1\t01/03/2024 08:05:00\n" + good18,
         "4294967299"},
        {"UT610 card out of range", readUt610File,
         "No\n" + good610 + "\n1\t3\t99999999999\t-\t-\t-\t-\t-\t-\t2024-3-1 8:05:00\n" + good610 +
             "\n",
         "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PunchFile file = c.read(c.file);
        EXPECT_EQ(file.failedLine, 0) << file.failedText;
        EXPECT_EQ(file.records.size(), 2u);
        ASSERT_EQ(file.skipped.size(), 1u);
        EXPECT_EQ(file.skipped[0].beforeRecord, 1u);
        EXPECT_EQ(file.skipped[0].line, 3);
        EXPECT_EQ(file.skipped[0].clockField, c.clockField);
    }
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

// A family of scripted terminals under the model's name and driver.
ClockFamily scriptedFamily(const char* model, const char* driver) {
    return {{model},
            driver,
            [](int32_t n) { return std::make_unique<testing::ScriptedDevice>(n); },
            ClockTransportKind::Driver,
            "",
            "",
            {}};
}

std::vector<ClockFamily> ut52Family() {
    return {scriptedFamily("UT52", "TMultiClockDevice_UT52")};
}

// An active terminal of the model whose files the world may load.
void addActiveClock(testing::TerminalWorld& world, int32_t clock, const char* model) {
    ClockDeviceRow row;
    row.CLOCK_NUMBER = clock;
    row.DEVICE_MODEL = model;
    row.COM_PORT = "TCP/IP";
    row.STATUS = "A";
    world.controller->AddRow(row);
}

// The texts of the progress frames, in order.
std::vector<std::string> progressTexts(const std::vector<protocol::TClientServerMessage>& frames) {
    std::vector<std::string> texts;
    for (const auto& f : frames)
        if (f.Code == 999) texts.push_back(f.GetAsString("StatusText"));
    return texts;
}

protocol::TClientServerMessage load(const std::string& file) {
    auto r = testing::request("LOAD_UT52_FILE");
    r.Stream(0).write(file);
    return r;
}

// A UT52 file whose card or clock does not fit its column: the lines are
// reported and left out, never stored as other numbers; the good line loads.
TEST(PunchFileLoads, NumbersOutOfRangeAreReportedAndNotStored) {
    testing::TerminalWorld world(ut52Family());
    addActiveClock(world, 3, "UT52");
    auto request = load(
        "h\n1\t3\t3000000000\t-\t-\t-\t2024/3/1 8:05:00\n2\t4294967299\t101\t-\t-\t-\t2024/3/1 "
        "8:10:00\n3\t3\t102\t-\t-\t-\t2024/3/1 9:00:00\n");
    std::vector<protocol::TClientServerMessage> frames;
    auto done = world.run(std::move(request), &frames);
    ASSERT_EQ(done.Code, 1) << done.GetAsString("ERROR_MSG");
    EXPECT_EQ(done.GetAsInteger("TOTAL_ITEMS"), 1);
    EXPECT_EQ(done.GetAsInteger("TOTAL_SKIPPED"), 2);
    EXPECT_EQ(progressTexts(frames),
              (std::vector<std::string>{"Comenzando la carga...", "Registro 3 invalido",
                                        "Registro 4294967299 invalido", "Finalizado"}));
    EXPECT_EQ(server::core::testing::queryRows(
                  world.company.MainDatabase(),
                  "SELECT CARD_NUMBER || '/' || CLOCK_NUMBER FROM EMPLOYEE_ACCESSES"),
              (std::vector<std::string>{"102/3"}));

    // An A300 file's clock comes from the request: one out of range refuses it.
    auto anviz = testing::request("LOAD_ANVIZ_FILE");
    anviz.SetTypedValue("CLOCK_NUMBER", "S4294967299");
    anviz.Stream(0).write(std::string(3, '\0'));
    auto refused = world.run(std::move(anviz));
    EXPECT_EQ(refused.Code, 4);
    EXPECT_NE(refused.GetAsString("ERROR_MSG").find("CLOCK_NUMBER"), std::string::npos);
}

// An A300 file's clock is named by the request: a clock that is not an
// active A300 refuses the file whether or not it holds records.
TEST(PunchFileLoads, AnA300FileIsRefusedForAClockNotActiveEvenWithoutRecords) {
    testing::TerminalWorld world({scriptedFamily("A300", "TMultiClockDevice_Anviz300")});
    addActiveClock(world, 7, "A300");
    const std::string empty("\x00\x00\x00", 3);
    const std::string oneRecord =
        std::string("\x00\x00\x01", 3) +
        std::string("\x00\x00\x00\x00\x2A\x00\x00\x00\x3C\x03\x00\x00\x00\x00", 14);
    struct Case {
        const char* clock;
        std::string file;
        int code;
        int stored;  // punches of the clock stored after the load
    };
    for (const Case& c : {Case{"S8", empty, 10, 0}, Case{"S8", oneRecord, 10, 0},
                          Case{"S7", empty, 1, 0}, Case{"S7", oneRecord, 1, 1}}) {
        auto request = testing::request("LOAD_ANVIZ_FILE");
        request.SetTypedValue("CLOCK_NUMBER", c.clock);
        request.Stream(0).write(c.file);
        std::vector<protocol::TClientServerMessage> frames;
        auto done = world.run(std::move(request), &frames);
        const std::string label = std::string(c.clock) + "/" + std::to_string(c.file.size());
        EXPECT_EQ(done.Code, c.code) << label << " " << done.GetAsString("ERROR_MSG");
        const std::vector<std::string> texts = progressTexts(frames);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "El reloj no se encuentra activado"),
                  c.code == 10 ? 1 : 0)
            << label;
        EXPECT_EQ(server::core::testing::queryValue(
                      world.company.MainDatabase(),
                      "SELECT COUNT(*) FROM EMPLOYEE_ACCESSES WHERE CLOCK_NUMBER = " +
                          std::string(c.clock + 1)),
                  std::to_string(c.stored))
            << label;
    }
}

TEST(PunchFileLoads, AnActiveTerminalsFileIsStoredOnceAndAnotherClockIsRefused) {
    testing::TerminalWorld world(ut52Family());
    addActiveClock(world, 3, "UT52");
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
}

// A UT1800 file whose second line's card reads "abc" and whose fourth line
// has one field: both reported in their places and left out, the good lines
// stored, and the reply counts what was left out. An NDK-20 file with a bad
// line still fails whole.
TEST(PunchFileLoads, BadTextLinesAreReportedAndTheRestLoads) {
    testing::TerminalWorld world({scriptedFamily("UT1800", "TMultiClockDevice_UT1800"),
                                  scriptedFamily("NDK-20", "TMultiClockDevice_NDK20")});
    addActiveClock(world, 3, "UT1800");
    addActiveClock(world, 5, "NDK-20");
    auto ut1800 = testing::request("LOAD_UT1800_FILE");
    ut1800.Stream(0).write(
        "h\r\n1\t3\t101\t-\t-\t2024/3/1 8:05:00\r\n2\t3\tabc\t-\t-\t2024/3/1 "
        "8:10:00\r\n3\t3\t102\t-\t-\t2024/3/1 9:00:00\r\nbasura\r\n");
    std::vector<protocol::TClientServerMessage> frames;
    auto done = world.run(std::move(ut1800), &frames);
    ASSERT_EQ(done.Code, 1) << done.GetAsString("ERROR_MSG");
    EXPECT_EQ(done.GetAsInteger("TOTAL_ITEMS"), 2);
    EXPECT_EQ(done.GetAsInteger("TOTAL_SKIPPED"), 2);
    EXPECT_EQ(progressTexts(frames),
              (std::vector<std::string>{"Comenzando la carga...", "Registro 3 invalido",
                                        "Registro  invalido", "Finalizado"}));
    EXPECT_EQ(server::core::testing::queryRows(
                  world.company.MainDatabase(),
                  "SELECT CARD_NUMBER FROM EMPLOYEE_ACCESSES ORDER BY CARD_NUMBER"),
              (std::vector<std::string>{"101", "102"}));

    auto ndk20 = testing::request("LOAD_NDK_FILE");
    ndk20.SetAsInteger("FORMATO", 2);
    ndk20.Stream(0).write(
        "h\r\n0\t5\t201\t-\t1\t-\t01/03/2024 08:05:00\r\n0\t5\tabc\t-\t1\t-\t01/03/2024 "
        "08:10:00\r\n");
    auto refused = world.run(std::move(ndk20));
    EXPECT_EQ(refused.Code, 4);
    EXPECT_NE(refused.GetAsString("ERROR_MSG").find("linea 3"), std::string::npos);
    EXPECT_EQ(server::core::testing::queryValue(world.company.MainDatabase(),
                                                "SELECT COUNT(*) FROM EMPLOYEE_ACCESSES"),
              "2");
}

// A punch typed at a client with a fraction of a second and the same card's
// punch of that second from a terminal's file are one punch.
TEST(PunchFileLoads, AFileLineOfATypedPunchsSecondIsStoredOnce) {
    testing::TerminalWorld world(ut52Family());
    addActiveClock(world, 3, "UT52");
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
