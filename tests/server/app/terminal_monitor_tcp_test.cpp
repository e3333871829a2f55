// The punch and live-monitor commands of the terminal windows over real TCP
// sessions of a ServerProgram: MULTI_CLOCK_POST_EVENT stores a hand or
// terminal punch once through the punch command (pushed to the other
// sessions, the change session the sender's, NULL for a terminal punch);
// MULTI_CLOCK_MONITOR_EVENT answers a punch with its terminal, holder,
// sector and picture, and empty values for a punch at no active terminal;
// MULTI_CLOCK_MONITOR_START lists the registered terminals (never reached:
// times 0) with their latest punch, the latest punches and each employee's
// latest punch, the holder found on the last day of the card's validity.

#include <gtest/gtest.h>

#include <string>

#include "server/terminals/multi_clock_controller.h"
#include "tests/server/staff/staff_tcp_world.h"

namespace server::app {
namespace {

using namespace std::chrono_literals;
using protocol::DateTime;
using server::staff::testing::call;
using server::staff::testing::connectClient;
using server::staff::testing::request;
using server::staff::testing::StaffTcpWorld;
using testing::FrameClient;

const std::string kPicture = std::string("\xFF\xD8\xFF\xE0", 4) + "foto de Ana";

// Keys shorter than 22 characters come back padded from their CHAR column.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::unique_ptr<FrameClient> loggedIn(StaffTcpWorld& world) {
    auto client = connectClient(world);
    if (!client) return nullptr;
    auto reply = call(*client, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "KOTAR"}}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    return client;
}

DateTime at(int y, int mo, int d, int h = 0, int mi = 0) {
    DateTime out;
    EXPECT_TRUE(DateTime::tryFromCivil({y, mo, d, h, mi, 0, 0}, out));
    return out;
}

// Ana holds card 1500 through 31/12/2024 (the whole of that day) in sector
// "Planta", with a picture; terminal 3 "Entrada" is registered and active.
void seed(StaffTcpWorld& world) {
    server::core::testing::execAll(
        world.company().MainDatabase(),
        {"INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP-ANA', 'Ana Ruiz', 'E1')",
         "INSERT INTO EMPLOYEE_SECTORS (UUID, DESCRIPTION, STATUS) VALUES ('SEC-1', 'Planta', "
         "'A')",
         "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, STATUS, EMPLOYEE_SECTOR_UUID, "
         "EMPLOYEE_IMAGE) VALUES ('EMP-ANA', 1, 'A', 'SEC-1', x'FFD8FFE0666F746F20646520416E61')",
         "INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, VALIDITY_BEGIN, "
         "VALIDITY_END, STATUS) VALUES ('CARD-ANA', 'EMP-ANA', 1500, '2024-01-01', '2024-12-31', "
         "'A')",
         "INSERT INTO CLOCK_DEVICES (UUID, DESCRIPTION, CLOCK_NUMBER, DEVICE_MODEL, STATUS, "
         "CHANGE_TIMESTAMP) VALUES ('TERM-3', 'Entrada', 3, 'WISON', 'A', CURRENT_TIMESTAMP)"});
    server::terminals::ClockDeviceRow row;
    row.UUID = "TERM-3";
    row.DESCRIPTION = "Entrada";
    row.CLOCK_NUMBER = 3;
    row.DEVICE_MODEL = "WISON";
    row.COM_PORT = "TCP/IP";
    row.IP = "127.0.0.1:9";
    row.STATUS = "A";
    auto* controller = world.company().ClockController();
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(controller->AddRow(row), nullptr);
}

protocol::TClientServerMessage handPunch(int card, DateTime when, int clock, bool avoid) {
    auto r = request("MULTI_CLOCK_POST_EVENT", {{"REAL_RECORD", "F"}});
    r.SetAsInteger("RECORD_NUMBER", card);
    r.SetAsDateTime("ACCESS_DATETIME_DATE", when.date());
    r.SetAsDateTime("ACCESS_DATETIME_TIME", DateTime::fromMilliseconds(when.timeOfDayMs()));
    r.SetAsInteger("CLOCK_NUMBER", clock);
    r.SetAsBoolean("AVOID_DUPLICATES", avoid);
    return r;
}

protocol::TClientServerMessage terminalPunch(int card, DateTime when, int clock) {
    auto r = request("MULTI_CLOCK_POST_EVENT", {{"REAL_RECORD", "T"}});
    r.SetAsInteger("RECORD_NUMBER", card);
    r.SetAsDateTime("ACCESS_DATETIME", when);
    r.SetAsInteger("CLOCK_NUMBER", clock);
    r.SetAsBoolean("AVOID_DUPLICATES", true);
    return r;
}

std::string stored(StaffTcpWorld& world, const std::string& what, const std::string& uuid) {
    return server::core::testing::queryValue(
        world.company().MainDatabase(),
        "SELECT " + what + " FROM EMPLOYEE_ACCESSES WHERE UUID = '" + uuid + "'");
}

// The first push named `command` within a few seconds, or a message of code -100.
protocol::TClientServerMessage pushOf(FrameClient& client, const std::string& command) {
    for (int i = 0; i < 20; ++i) {
        auto m = client.receive(5s);
        if (!m) break;
        if (m->Code == 0 && m->GetAsString("Server") == command) return std::move(*m);
    }
    protocol::TClientServerMessage none;
    none.Code = -100;
    return none;
}

TEST(TerminalMonitorOverTcp, PostEventStoresEachPunchOnceThroughThePunchCommand) {
    StaffTcpWorld world;
    auto sender = loggedIn(world);
    auto watcher = loggedIn(world);
    ASSERT_TRUE(sender && watcher);
    seed(world);

    const auto first = call(*sender, handPunch(1500, at(2024, 12, 31, 18, 0), 3, false));
    ASSERT_EQ(first.Code, 1) << first.GetAsString("ERROR_MSG");
    const std::string uuid = first.GetAsString("UUID");
    EXPECT_EQ(stored(world,
                     "REAL_ACCESS || '|' || CLOCK_NUMBER || '|' || IIF(ACCESS_DATETIME = "
                     "TIMESTAMP '2024-12-31 18:00:00', 'hora', ACCESS_DATETIME)",
                     uuid),
              "F|3|hora");
    EXPECT_FALSE(stored(world, "CHANGE_SESSION", uuid).empty());
    auto push = pushOf(*watcher, "EMPLOYEE_ACCESSES_ADD");
    ASSERT_EQ(push.Code, 0);
    ASSERT_GE(push.DatasetCount(), 1);
    protocol::MemTable& row = push.Dataset(0);
    row.first();
    ASSERT_FALSE(row.eof());
    EXPECT_EQ(row.asString(row.fieldIndex("UUID")), uuid);
    EXPECT_EQ(row.asString(row.fieldIndex("NAME")), "Ana Ruiz");

    // The same card and instant again, duplicates allowed or not: still one.
    for (bool avoid : {false, true}) {
        const auto again = call(*sender, handPunch(1500, at(2024, 12, 31, 18, 0), 3, avoid));
        EXPECT_EQ(again.Code, 1) << avoid;
    }
    EXPECT_EQ(server::core::testing::queryValue(
                  world.company().MainDatabase(),
                  "SELECT COUNT(*) FROM EMPLOYEE_ACCESSES WHERE CARD_NUMBER = 1500"),
              "1");

    // A terminal punch keeps no change session.
    const auto fromTerminal = call(*sender, terminalPunch(1500, at(2024, 12, 31, 7, 0), 3));
    ASSERT_EQ(fromTerminal.Code, 1) << fromTerminal.GetAsString("ERROR_MSG");
    EXPECT_EQ(stored(world, "REAL_ACCESS || '|' || TRIM(COALESCE(CHANGE_SESSION, 'NULL'))",
                     fromTerminal.GetAsString("UUID")),
              "T|NULL");
}

TEST(TerminalMonitorOverTcp, MonitorAnswersPunchesTerminalsAndEmployees) {
    StaffTcpWorld world;
    auto client = loggedIn(world);
    ASSERT_TRUE(client);
    seed(world);
    const auto morning = call(*client, terminalPunch(1500, at(2024, 12, 31, 7, 0), 3));
    const auto evening = call(*client, terminalPunch(1500, at(2024, 12, 31, 18, 0), 3));
    const auto elsewhere = call(*client, terminalPunch(1500, at(2024, 12, 31, 19, 0), 9));
    ASSERT_EQ(morning.Code + evening.Code + elsewhere.Code, 3);

    // One punch: its terminal, holder (on the card's last day), sector, picture.
    auto event = request("MULTI_CLOCK_MONITOR_EVENT", {{"UUID", evening.GetAsString("UUID")}});
    auto shown = call(*client, std::move(event));
    ASSERT_EQ(shown.Code, 1) << shown.GetAsString("ERROR_MSG");
    EXPECT_EQ(shown.GetAsString("DEVICE_NAME"), "Entrada");
    EXPECT_EQ(shown.GetAsDateTime("FECHA"), at(2024, 12, 31, 18, 0));
    EXPECT_EQ(shown.GetAsInteger("TARJETA"), 1500);
    EXPECT_EQ(shown.GetAsString("EMPLEADO"), "Ana Ruiz");
    EXPECT_EQ(shown.GetAsString("SECTOR"), "Planta");
    EXPECT_EQ(trimmed(shown.GetAsString("EMPLEADO_UUID")), "EMP-ANA");
    ASSERT_TRUE(shown.GetAsBoolean("TIENE_FOTO"));
    ASSERT_GE(shown.StreamCount(), 1);
    EXPECT_EQ(std::string(shown.Stream(0).view()), kPicture);

    // A punch at a clock with no active terminal: empty values, no picture.
    auto lost = request("MULTI_CLOCK_MONITOR_EVENT", {{"UUID", elsewhere.GetAsString("UUID")}});
    auto nothing = call(*client, std::move(lost));
    ASSERT_EQ(nothing.Code, 1) << nothing.GetAsString("ERROR_MSG");
    EXPECT_EQ(nothing.GetAsString("DEVICE_NAME"), "");
    EXPECT_EQ(nothing.GetAsString("EMPLEADO"), "");
    EXPECT_FALSE(nothing.GetAsBoolean("TIENE_FOTO"));
    EXPECT_EQ(nothing.StreamCount(), 0);

    auto start = call(*client, request("MULTI_CLOCK_MONITOR_START"));
    ASSERT_EQ(start.Code, 1) << start.GetAsString("ERROR_MSG");
    ASSERT_EQ(start.DatasetCount(), 3);
    EXPECT_FALSE(start.GetAsDateTime("NOW").isZero());

    protocol::MemTable& terminals = start.Dataset(0);
    bool found = false;
    for (terminals.first(); !terminals.eof(); terminals.next()) {
        if (terminals.asString(terminals.fieldIndex("UUID")) != "TERM-3") continue;
        found = true;
        EXPECT_EQ(terminals.asInteger(terminals.fieldIndex("ID")), 3);
        EXPECT_EQ(terminals.asString(terminals.fieldIndex("DESCRIPCION")), "Entrada");
        EXPECT_TRUE(terminals.asDateTime(terminals.fieldIndex("LASTRECEPTION")).isZero());
        EXPECT_TRUE(terminals.asDateTime(terminals.fieldIndex("CLOCKTIME")).isZero());
        EXPECT_EQ(terminals.asString(terminals.fieldIndex("LAST_ACCESS")),
                  evening.GetAsString("UUID"));
    }
    EXPECT_TRUE(found);

    // The latest punches, newest first, each with its terminal and holder.
    protocol::MemTable& latest = start.Dataset(1);
    latest.first();
    ASSERT_EQ(latest.rowCount(), 3u);
    const char* expectedTerminals[] = {"", "Entrada", "Entrada"};
    for (const char* terminal : expectedTerminals) {
        EXPECT_EQ(latest.asString(latest.fieldIndex("EQUIPO")), terminal);
        EXPECT_EQ(latest.asString(latest.fieldIndex("EMPLEADO")), "Ana Ruiz");
        EXPECT_EQ(latest.asString(latest.fieldIndex("SECTOR")), "Planta");
        latest.next();
    }

    // Ana's latest punch at a terminal that exists: the evening one.
    protocol::MemTable& employees = start.Dataset(2);
    found = false;
    for (employees.first(); !employees.eof(); employees.next()) {
        if (trimmed(employees.asString(employees.fieldIndex("UUID"))) != "EMP-ANA") continue;
        found = true;
        EXPECT_EQ(employees.asString(employees.fieldIndex("NOMBRE")), "Ana Ruiz");
        EXPECT_EQ(employees.asDateTime(employees.fieldIndex("ULTIMO_ACCESO_FECHAHORA")),
                  at(2024, 12, 31, 18, 0));
        EXPECT_EQ(employees.asString(employees.fieldIndex("ULTIMO_ACCESO_EQUIPO")), "Entrada");
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace server::app
