// The terminal commands through the engine, for a session of the company:
// configuration rows with their uniqueness and export-name rules, and the
// commands on running terminals (not connected, clock read, download now
// with its progress lines, user names, an explicit time the family cannot
// set, a terminal of another company never found).

#include <gtest/gtest.h>

#include <map>

#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/terminals/terminal_world.h"
#include "tests/sim/sim_endpoints.h"
#include "tests/support/test_ports.h"

namespace server::terminals {
namespace {

using testing::request;
using testing::TerminalWorld;

// MULTI_CLOCK_ADD, or with `uuid` MULTI_CLOCK_UPDATE of that terminal.
protocol::TClientServerMessage addTerminal(const std::string& description, int clock,
                                           const std::string& exportName = {},
                                           const std::string& uuid = {}) {
    // The presence of a uuid alone decides between adding and updating; the other fields are
    // filled in the same way for both.
    protocol::TClientServerMessage r =
        request(uuid.empty() ? "MULTI_CLOCK_ADD" : "MULTI_CLOCK_UPDATE");
    if (!uuid.empty()) r.SetAsString("UUID", uuid);
    r.SetAsString("DESCRIPTION", description);
    r.SetAsInteger("CLOCK_NUMBER", clock);
    r.SetAsString("DEVICE_MODEL", "ZK");
    r.SetAsString("COM_PORT", "TCP/IP");
    // Every terminal made here has the same model and address, so a refusal can only come from the
    // description, the clock number or the export name.
    r.SetAsString("IP", "10.0.0.1");
    r.SetAsString("EXPORT_FILENAME", exportName);
    return r;
}

TEST(TerminalCommands, ADescriptionInUseIsRefusedAndAFreedOneIsTaken) {
    TerminalWorld world;
    const auto first = world.run(addTerminal("Entrada", 2));
    ASSERT_EQ(first.Code, 1) << first.GetAsString("ERROR_MSG");
    const std::string uuid = first.GetAsString("UUID");
    // The clock number differs from the first terminal's, so the repeated description is the only
    // ground for the refusal.
    const auto again = world.run(addTerminal("Entrada", 3));
    EXPECT_EQ(again.Code, 4);
    EXPECT_NE(again.GetAsString("ERROR_MSG").find("Ya existe un dispositivo con esa descripcion."),
              std::string::npos)
        << again.GetAsString("ERROR_MSG");

    auto list = request("MULTI_CLOCK_INFO");
    auto listed = world.run(std::move(list));
    EXPECT_EQ(listed.Code, 1);
    EXPECT_FALSE(listed.GetAsDateTime("SERVER_CLOCK").isZero());

    auto remove = request("MULTI_CLOCK_DELETE");
    remove.SetAsString("UUID", uuid);
    EXPECT_EQ(world.run(std::move(remove)).Code, 1);
    // The same description with the same number 3 that was refused above now passes, which shows
    // that the deleted row no longer holds its name.
    EXPECT_EQ(world.run(addTerminal("Entrada", 3)).Code, 1);
}

// Punches reach their terminal by its number: a number in use by another
// live terminal is refused (on add and on change) with that terminal's name,
// a terminal keeps its own number, and a deleted terminal's number is free.
TEST(TerminalCommands, AClockNumberInUseIsRefusedNamingItsTerminal) {
    TerminalWorld world;
    const auto hall = world.run(addTerminal("Hall", 4));
    ASSERT_EQ(hall.Code, 1) << hall.GetAsString("ERROR_MSG");
    const auto door = world.run(addTerminal("Puerta", 5));
    ASSERT_EQ(door.Code, 1) << door.GetAsString("ERROR_MSG");
    const std::string doorUuid = door.GetAsString("UUID");

    // Maps each description to its clock number. This works as a key because descriptions are
    // unique among the listed terminals. The table is a reference into the reply, so the reply is
    // kept in a local while the rows are read.
    const auto listNumbers = [&world] {
        std::map<std::string, std::string> numbers;
        auto listed = world.run(request("MULTI_CLOCK_INFO"));
        protocol::MemTable& t = listed.Dataset(0);
        for (t.first(); !t.eof(); t.next())
            numbers[t.asString(t.fieldIndex("DESCRIPTION"))] =
                t.asString(t.fieldIndex("CLOCK_NUMBER"));
        return numbers;
    };
    // Taken before the refused commands, to prove later that they changed nothing.
    const auto before = listNumbers();

    const auto taken = world.run(addTerminal("Salida", 4));
    EXPECT_EQ(taken.Code, 4);
    EXPECT_NE(taken.GetAsString("ERROR_MSG")
                  .find("Ya existe un dispositivo con ese numero de reloj: Hall."),
              std::string::npos)
        << taken.GetAsString("ERROR_MSG");

    // The update keeps the door's own description and changes only the number to 4, which Hall
    // holds, so the number rule is what refuses it.
    const auto changed = world.run(addTerminal("Puerta", 4, {}, doorUuid));
    EXPECT_EQ(changed.Code, 4);
    EXPECT_NE(changed.GetAsString("ERROR_MSG").find("numero de reloj: Hall."), std::string::npos)
        << changed.GetAsString("ERROR_MSG");
    // Comparing the whole map shows both that "Salida" was not added and that "Puerta" still has
    // number 5.
    EXPECT_EQ(listNumbers(), before);

    // The terminal sends its own number 5 again with a new name. The uniqueness check has to leave
    // out the row being updated, or no terminal could be edited without changing its number.
    EXPECT_EQ(world.run(addTerminal("Puerta Norte", 5, {}, doorUuid)).Code, 1);

    auto remove = request("MULTI_CLOCK_DELETE");
    remove.SetAsString("UUID", hall.GetAsString("UUID"));
    EXPECT_EQ(world.run(std::move(remove)).Code, 1);
    EXPECT_EQ(world.run(addTerminal("Salida", 4)).Code, 1);
    const auto after = listNumbers();
    EXPECT_EQ(after.at("Salida"), "4");
    EXPECT_EQ(after.at("Puerta Norte"), "5");
}

TEST(TerminalCommands, AnExportNameThatLeavesTheFolderIsRefused) {
    TerminalWorld world;
    // The three names leave the folder in different ways: by climbing to the parent, by an
    // absolute path and by a drive letter.
    for (const char* name : {"../fuera.txt", "/etc/fichadas.txt", "C:\\fichadas.txt"}) {
        const auto reply = world.run(addTerminal(std::string("T ") + name, 2, name));
        EXPECT_EQ(reply.Code, 4) << name;
    }
    // A relative name with a subfolder is accepted. Number 2 is still free, because none of the
    // refused terminals was stored.
    EXPECT_EQ(world.run(addTerminal("Dentro", 2, "planta/fichadas.txt")).Code, 1);
}

TEST(TerminalCommands, AnUnconnectedTerminalAnswersCodeSixWithItsText) {
    TerminalWorld world;
    auto r = request("MULTI_CLOCK_GET_DATE");
    r.SetAsString("MODEL", "SIMLINE");
    // No terminal was added to this world, so no serial number can match.
    r.SetAsString("SERIAL_NUMBER", "404");
    const auto reply = world.run(std::move(r));
    EXPECT_EQ(reply.Code, 6);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), "El dispositivo parece no estar conectado.");
}

TEST(TerminalCommands, ClockAndDownloadNowReachTheTerminalWithProgress) {
    TerminalWorld world;
    sim::SimLineProtocol terminal;
    sim::SimTcpEndpoint endpoint(terminal);
    terminal.state().addPunch(55, {2024, 3, 1, 8, 0, 0, 0});
    // The last argument is the serial number, which together with the model is how the commands
    // below find this terminal.
    world.addTerminal(7, "127.0.0.1:" + std::to_string(endpoint.port()), "77");

    auto ask = request("MULTI_CLOCK_GET_DATE");
    ask.SetAsString("MODEL", "SIMLINE");
    ask.SetAsString("SERIAL_NUMBER", "77");
    const auto clock = world.run(std::move(ask));
    ASSERT_EQ(clock.Code, 1) << clock.GetAsString("ERROR_MSG");
    // The reply carries the date alone, without a time of day, so it equals today's date exactly.
    EXPECT_EQ(clock.GetAsDateTime("CLOCK_DATE"), protocol::DateTime::today());

    auto download = request("MULTI_CLOCK_DOWNLOAD_NOW");
    download.SetAsString("MODEL", "SIMLINE");
    download.SetAsString("SERIAL_NUMBER", "77");
    std::vector<protocol::TClientServerMessage> frames;
    const auto done = world.run(std::move(download), &frames);
    EXPECT_EQ(done.Code, 1) << done.GetAsString("ERROR_MSG");
    std::vector<std::string> progress;
    for (const auto& f : frames) {
        // Progress messages carry code 999 and arrive ahead of the final reply; filtering on it
        // keeps other frames out of the comparison.
        if (f.Code == 999) progress.push_back(f.GetAsString("StatusText"));
    }
    // The order matters too: the count line must come after the authorisation lines and before the
    // closing one.
    EXPECT_EQ(progress,
              (std::vector<std::string>{"Autorizando la descarga...", "Descarga autorizada...",
                                        "Fichadas recibidas: 1", "Descarga finalizada!"}));
    EXPECT_EQ(terminal.state().readCount(), 1u);
    // Once the command ends, the device must no longer point at its request, or a later download
    // would report progress to a request that is finished.
    EXPECT_EQ(world.controller->Devices()[0]->ProgressRequest(), nullptr);
}

// The names go to the cards valid now, by the card-validity rule: a card
// ending on today's date covers the whole day; one that ended yesterday, or
// earlier today at a given time, does not.
TEST(TerminalCommands, UserNamesGoToTheCardsValidNow) {
    TerminalWorld world;
    sim::SimLineProtocol terminal;
    sim::SimTcpEndpoint endpoint(terminal);
    world.addTerminal(9, "127.0.0.1:" + std::to_string(endpoint.port()), "99");
    const std::string db = world.company.MainDatabase();
    const protocol::DateTime today = protocol::DateTime::today();
    const std::string todayText = protocol::formatDateTime("yyyy-mm-dd", today);
    // One day is 86,400,000 milliseconds, taken off midnight of today.
    const std::string yesterday = protocol::formatDateTime(
        "yyyy-mm-dd", protocol::DateTime::fromMilliseconds(today.milliseconds() - 86'400'000));
    // The card number also serves as the employee's file number, and the uuid links the person,
    // the employee and the card. The four ends cover a bare date of today, a bare date already
    // past, one far ahead, and today with an explicit time one second after midnight.
    const struct {
        const char* uuid;
        const char* name;
        int card;
        std::string end;
    } people[] = {
        {"E-TODAY", "ANA HOY", 11, todayText},
        {"E-YEST", "BETO AYER", 12, yesterday},
        {"E-FUTURE", "CARLA FUTURO", 13, "2100-12-31"},
        {"E-EARLY", "DIEGO TEMPRANO", 14, todayText + " 00:00:01"},
    };
    // All rows are active and all cards begin in 2020, so the end of validity is the only thing
    // that separates the people.
    for (const auto& p : people) {
        server::core::testing::execAll(
            db, {std::string("INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('") + p.uuid + "', '" +
                     p.name + "', '" + p.uuid + "')",
                 std::string("INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, STATUS) VALUES ('") +
                     p.uuid + "', " + std::to_string(p.card) + ", 'A')",
                 std::string("INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, "
                             "VALIDITY_BEGIN, VALIDITY_END, STATUS) VALUES ('C-") +
                     p.uuid + "', '" + p.uuid + "', " + std::to_string(p.card) +
                     ", '2020-01-01', '" + p.end + "', 'A')"});
    }
    auto names = request("MULTI_CLOCK_SET_USERS");
    names.SetAsString("MODEL", "SIMLINE");
    names.SetAsString("SERIAL_NUMBER", "99");
    const auto reply = world.run(std::move(names));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    std::map<int64_t, std::string> sent = terminal.state().userNames();
    // Cards 11 and 14 both end today; only the explicit time makes 14 expired, while the bare date
    // lets 11 last until the day is over.
    EXPECT_EQ(sent.count(11), 1u);
    EXPECT_EQ(sent.count(12), 0u);
    EXPECT_EQ(sent.count(13), 1u);
    EXPECT_EQ(sent.count(14), 0u);
}

TEST(TerminalCommands, ADownloadFromAnUnreachableTerminalIsNotSuccess) {
    TerminalWorld world;
    const uint16_t port = test_support::ReservedPort();  // nothing listens there
    world.addTerminal(8, "127.0.0.1:" + std::to_string(port), "88");
    auto download = request("MULTI_CLOCK_DOWNLOAD_NOW");
    download.SetAsString("MODEL", "SIMLINE");
    download.SetAsString("SERIAL_NUMBER", "88");
    const auto reply = world.run(std::move(download));
    // An unreachable terminal gets the same code 6 as one that is not connected; the text tells
    // the two apart.
    EXPECT_EQ(reply.Code, 6);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix and
    // allows further detail after it.
    EXPECT_EQ(reply.GetAsString("ERROR_MSG")
                  .rfind("No se pudo decargar eventos.\rEl dispositivo "
                         "no responde.",
                         0),
              0u);
}

TEST(TerminalCommands, ATerminalOfAnotherCompanyIsNeverFound) {
    TerminalWorld world;
    sim::SimLineProtocol terminal;
    sim::SimTcpEndpoint endpoint(terminal);
    world.addTerminal(9, "127.0.0.1:" + std::to_string(endpoint.port()), "99");
    // The second company has its own session on the same engine, and the request names the first
    // company's terminal by its correct model and serial number. Only the company can make the
    // lookup fail.
    auto& other = world.addCompany(server::core::testing::CompanySetup{.key = "B"});
    auto outsider = world.connect(&other);
    auto r = request("MULTI_CLOCK_SET_DATETIME");
    r.SetAsString("MODEL", "SIMLINE");
    r.SetAsString("SERIAL_NUMBER", "99");
    // Frames may already have reached this connection, so the wait is for one more than the count
    // taken before the job is queued. Counting afterwards could miss a quick reply.
    const size_t before = outsider.connection->frameCount();
    world.engine().AddClientJob(r, outsider.session);
    ASSERT_TRUE(outsider.connection->waitForFrames(before + 1, server::core::testing::kWait));
    const auto reply = std::move(outsider.connection->messages().back());
    EXPECT_EQ(reply.Code, 6);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), "El dispositivo parece no estar conectado.");
    // The refusal must also come before any contact: the terminal is reachable, yet its clock was
    // never set.
    EXPECT_EQ(terminal.state().clockSets(), 0);
}

}  // namespace
}  // namespace server::terminals
