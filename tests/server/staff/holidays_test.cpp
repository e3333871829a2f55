// Holiday definitions and dated holidays end to end, and the generation of
// a year: one definition per mobility rule against dates worked out by
// hand, run twice, replayed, refused, and run concurrently.
#include "server/staff/holidays.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "tests/server/staff/replay_support.h"

namespace server::staff {
namespace {

using namespace testing;
using server::core::testing::countRows;
using server::core::testing::queryRows;
using server::core::testing::queryValue;

struct Definition {
    const char* description;
    int day, month;
    const char* rule;
};

// One definition per rule; the dates of 2025 worked out by hand.
const Definition kDefinitions[] = {
    {"Dia F", 25, 5, "F"},        // Sunday 25 May stays
    {"Dia L", 20, 6, "L"},        // Friday 20 June -> Monday 16 June
    {"Dia V", 9, 7, "V"},         // Wednesday 9 July -> Friday 4 July
    {"Dia M", 17, 8, "M"},        // Sunday 17 August -> Monday 18 August
    {"Dia W", 12, 10, "W"},       // Sunday 12 October -> Friday 17 October
    {"Dia C", 20, 11, "C"},       // Thursday 20 November -> Friday 21 November
    {"Dia l", 2, 4, "l"},         // as "C": Wednesday 2 April -> Monday 31 March
    {"Fin de anio", 31, 12, "M"}  // Tuesday 31 December 2024 -> Monday 6 January 2025
};
// The rows as liveGenerated returns them: the day as dd/mm/yyyy, a bar, then the description. The
// year after the description is the year asked for, not that of the reference: 31 December 2024
// gives "Fin de anio 2025", because its day off falls on 6 January 2025. The rows stand in date
// order, and no two share a date, so the order is certain.
const std::vector<std::string> kGenerated2025 = {
    "06/01/2025|Fin de anio 2025", "31/03/2025|Dia l 2025", "25/05/2025|Dia F 2025",
    "16/06/2025|Dia L 2025",       "04/07/2025|Dia V 2025", "18/08/2025|Dia M 2025",
    "17/10/2025|Dia W 2025",       "21/11/2025|Dia C 2025"};
// Stops after the equals sign, for the caller to append the year. Rows marked 'D' are left out,
// and so are days entered by hand without a definition.
constexpr const char* kLiveGenerated =
    "SELECT DAY_DATE, DESCRIPTION FROM HOLIDAYS_YEAR WHERE STATUS <> 'D' AND HOLIDAY_UUID IS "
    "NOT NULL AND EXTRACT(YEAR FROM DAY_DATE) = ";

// A failed ASSERT_EQ only returns from this function; the calling test runs on without the
// remaining definitions.
void addDefinitions(CoreWorld& world, TestSession& s) {
    for (const Definition& d : kDefinitions) {
        auto reply =
            runRequest(world, s,
                       command("HOLIDAYS_ADD", {{"DESCRIPTION", d.description},
                                                {"REFERENCE_DAY", std::to_string(d.day)},
                                                {"REFERENCE_MONTH", std::to_string(d.month)},
                                                {"MOVILITY_RULE", d.rule}}));
        ASSERT_EQ(reply.Code, 1) << d.description << " " << reply.GetAsString("ERROR_MSG");
    }
}

protocol::TClientServerMessage create(int year) {
    protocol::TClientServerMessage request = command("HOLIDAYS_CREATE");
    request.SetAsInteger("YEAR", year);
    return request;
}

std::vector<std::string> liveGenerated(const std::string& database, int year) {
    return queryRows(database, kLiveGenerated + std::to_string(year) + " ORDER BY DAY_DATE");
}

// The steps share one company's data, so their order matters: the first refusal needs an empty
// table of definitions, the replay takes the latest journaled request, and the 29 February
// definition comes last because from then on a year without that day fails.
TEST(Holidays, CreateAYearByTheMobilityRulesTwiceAndReplayed) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    auto& b = world.addCompany(kCompanyB);
    TestSession s = world.connect(&a);

    // Nothing to generate from yet.
    auto reply = runRequest(world, s, create(2025));
    // Texts are compared byte by byte, with each accented letter as a single byte. A hex escape
    // takes in every hex digit that follows it, so a letter from a to f right after one would need
    // the literal split there.
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Creaci\xF3n de feriados para el a\xF1o \"2025\":\rNo hay ninguna "
              "definici\xF3n de feriados.");
    addDefinitions(world, s);

    // A day off entered by hand survives; one tied to a definition in the
    // year is replaced.
    const std::string someDefinition =
        queryValue(a.MainDatabase(), "SELECT FIRST 1 UUID FROM HOLIDAYS");
    // Both rows get the same day, so only the link to a definition sets them apart. The empty
    // HOLIDAY_UUID ends up as NULL, which the count of 17 below relies on.
    for (const auto& [description, definition] : std::vector<std::pair<std::string, std::string>>{
             {"Asueto", ""}, {"Puente", someDefinition}}) {
        reply = runRequest(world, s,
                           command("HOLIDAYS_YEAR_ADD", {{"DESCRIPTION", description},
                                                         {"DAY_DATE", "10/10/2025 14:30:00"},
                                                         {"HOLIDAY_UUID", definition}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT DAY_DATE FROM HOLIDAYS_YEAR WHERE DESCRIPTION = 'Asueto'"),
              "10/10/2025");

    // The second run must replace the rows of the first instead of adding to them: the live list
    // stays at eight rows, not sixteen.
    for (int run = 1; run <= 2; ++run) {
        std::vector<protocol::TClientServerMessage> pushes;
        reply = runRequest(world, s, create(2025), &pushes);
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(reply.GetAsString("RESULT_MSG"), "Se han creado los feriados con exito!");
        EXPECT_EQ(liveGenerated(a.MainDatabase(), 2025), kGenerated2025) << "run " << run;
    }
    // Replaced rows stay in the table with status 'D', so this count includes them: 8 + 8 + 1, of
    // which 8 are live.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT COUNT(*) FROM HOLIDAYS_YEAR WHERE HOLIDAY_UUID IS NOT NULL"),
              "17");  // two runs of 8, and the replaced hand-made one
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT STATUS FROM HOLIDAYS_YEAR WHERE DESCRIPTION = 'Asueto'"),
              "A");
    // No definition gives 10 October 2025, so this row was replaced for its link and its year, not
    // because a generated day matched its date.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT STATUS FROM HOLIDAYS_YEAR WHERE DESCRIPTION = 'Puente'"),
              "D");

    // 31 December 2025 moves into 2026: its year generates it, and leaves
    // 2025 as it was.
    reply = runRequest(world, s, create(2026));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // 31 December 2025 is a Wednesday and the next Monday is 5 January 2026, the earliest day off
    // in the list.
    EXPECT_EQ(liveGenerated(a.MainDatabase(), 2026).front(), "05/01/2026|Fin de anio 2026");
    EXPECT_EQ(liveGenerated(a.MainDatabase(), 2025), kGenerated2025);

    // The journaled request carries the proposal: a replay stores the same
    // keys, dates and stamps.
    auto journaled = lastJournaled(a);
    // Has to follow the 2026 run directly, since the latest request is the one taken. Its dataset
    // holds one row for each of the eight definitions.
    ASSERT_EQ(journaled.DatasetCount(), 1);
    EXPECT_EQ(journaled.Dataset(0).rowCount(), 8u);
    // Company B was given no definitions, so its rows can only come from the dataset in the
    // request, not from working the year out again.
    ASSERT_TRUE(replayInto(world, b, journaled));
    const char* keys =
        "SELECT UUID, DAY_DATE, DESCRIPTION, CHANGE_SESSION FROM HOLIDAYS_YEAR WHERE "
        "EXTRACT(YEAR FROM DAY_DATE) = 2026 AND STATUS = 'A' ORDER BY UUID";
    EXPECT_EQ(queryRows(b.MainDatabase(), keys), queryRows(a.MainDatabase(), keys));

    // A definition that is no date of the year fails the whole request.
    reply = runRequest(world, s,
                       command("HOLIDAYS_ADD", {{"DESCRIPTION", "Bisiesto"},
                                                {"REFERENCE_DAY", "29"},
                                                {"REFERENCE_MONTH", "2"},
                                                {"MOVILITY_RULE", "F"}}));
    // 29 February is accepted as a definition; whether the date exists is decided only for the
    // year being generated.
    ASSERT_EQ(reply.Code, 1);
    const int rowsBefore = countRows(a.MainDatabase(), "HOLIDAYS_YEAR");
    reply = runRequest(world, s, create(2025));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Creaci\xF3n de feriados para el a\xF1o \"2025\":\rLa fecha de referencia "
              "del feriado 'Bisiesto' no es v\xE1lida en el a\xF1o 2025.");
    // The count shows that no row was inserted but would not notice rows turned to 'D'; the live
    // list after it covers that.
    EXPECT_EQ(countRows(a.MainDatabase(), "HOLIDAYS_YEAR"), rowsBefore);
    EXPECT_EQ(liveGenerated(a.MainDatabase(), 2025), kGenerated2025);
    // 2028 is a leap year, so the same nine definitions can all be dated.
    reply = runRequest(world, s, create(2028));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
}

TEST(Holidays, DefinitionsAndDatedHolidaysWithTheirTexts) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    TestSession colleague = world.connect(&a);

    // A quote is stored as sent; the description names the holiday in
    // double quotes.
    std::vector<protocol::TClientServerMessage> pushes;
    auto reply = runRequest(world, s,
                            command("HOLIDAYS_ADD", {{"DESCRIPTION", "Dia de l'Hospitalet"},
                                                     {"REFERENCE_DAY", "8"},
                                                     {"REFERENCE_MONTH", "9"},
                                                     {"MOVILITY_RULE", "F"}}),
                            &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string uuid = reply.GetAsString("UUID");
    // The sender gets a push as well as its reply, holding just the added row; the colleague in
    // the same company is sent one too.
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].Dataset(0).rowCount(), 1u);
    ASSERT_TRUE(colleague.connection->waitForFrames(1, kWait));
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT DESCRIPTION, REFERENCE_DAY, REFERENCE_MONTH, "
                         "MOVILITY_RULE FROM HOLIDAYS"),
              "Dia de l'Hospitalet|8|9|F");

    // Code 1 is success and 4 a refusal. The error text is compared only for refusals, so it is
    // left empty in the other cases.
    struct Case {
        const char* command;
        std::vector<std::pair<std::string, std::string>> fields;
        int code;
        const char* error;
    };
    // Run in order on shared data: the first case repeats the holiday added above, and the second
    // "Navidad" repeats the first one although its date is a year later, so the date does not
    // count. The update keeps the holiday's own description and passes, which shows that a row is
    // no duplicate of itself. Refused deletes name the command in their text, refused adds and
    // updates the description.
    const Case cases[] = {
        {"HOLIDAYS_ADD",
         {{"DESCRIPTION", "Dia de l'Hospitalet"}},
         4,
         "Error en Alta de feriado \"Dia de l'Hospitalet\":\rYa existe una feriado con esa "
         "descripci\xF3n."},
        // An empty description is never a duplicate.
        {"HOLIDAYS_ADD", {{"DESCRIPTION", ""}}, 1, ""},
        {"HOLIDAYS_ADD", {{"DESCRIPTION", ""}}, 1, ""},
        {"HOLIDAYS_UPDATE",
         {{"UUID", uuid}, {"DESCRIPTION", "Dia de l'Hospitalet"}, {"MOVILITY_RULE", "W"}},
         1,
         ""},
        {"HOLIDAYS_UPDATE",
         {{"UUID", "NO-SUCH"}, {"DESCRIPTION", "Otro"}},
         4,
         "Error en Modificaci\xF3n de feriado \"Otro\":\rNo se ha podido modificar el feriado."},
        {"HOLIDAYS_DELETE",
         {{"UUID", "NO-SUCH"}},
         4,
         "Server HOLIDAYS_DELETE Error:\rNo se ha podido eliminar el feriado."},
        {"HOLIDAYS_YEAR_ADD",
         {{"DESCRIPTION", "Navidad"}, {"DAY_DATE", "25/12/2025 14:30:00"}},
         1,
         ""},
        {"HOLIDAYS_YEAR_ADD",
         {{"DESCRIPTION", "Navidad"}, {"DAY_DATE", "25/12/2026"}},
         4,
         "Error en Alta de feriado \"Navidad\":\rYa existe una feriado con esa descripci\xF3n."},
        {"HOLIDAYS_YEAR_UPDATE",
         {{"UUID", "NO-SUCH"}, {"DESCRIPTION", "Otro"}},
         4,
         "Error en Modificaci\xF3n de feriado \"Otro\":\rNo se ha podido modificar el feriado."},
        {"HOLIDAYS_YEAR_DELETE",
         {{"UUID", "NO-SUCH"}},
         4,
         "Server HOLIDAYS_YEAR_DELETE Error:\rNo se ha podido eliminar el feriado."},
    };
    for (const Case& c : cases) {
        reply = runRequest(world, s, command(c.command, c.fields));
        EXPECT_EQ(reply.Code, c.code) << c.command << " " << reply.GetAsString("ERROR_MSG");
        if (c.code != 1) {
            EXPECT_EQ(reply.GetAsString("ERROR_MSG"), c.error) << c.command;
        }
    }
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT MOVILITY_RULE FROM HOLIDAYS WHERE UUID = '" + uuid + "'"),
              "W");
    // The day alone is stored; the list names the definition.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT DAY_DATE FROM HOLIDAYS_YEAR WHERE DESCRIPTION = 'Navidad'"),
              "25/12/2025");
    // The condition names its column through the alias A of the list's own query.
    reply = runRequest(world, s,
                       command("HOLIDAYS_YEAR_INFO", {{"WHERE", " A.DESCRIPTION LIKE 'Nav%' "}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // One row, since the second "Navidad" was refused. It was sent without a definition, so the
    // next line tests only that the HOLIDAY_DESC column is there, not its value.
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    EXPECT_GE(reply.Dataset(0).fieldIndex("HOLIDAY_DESC"), 0);
    // Found inside "Dia de l'Hospitalet": the search matches part of the text and ignores case.
    reply = runRequest(world, s, command("HOLIDAYS_SEARCH", {{"FIND_TEXT", "hospi"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("FIND_UUID"), uuid);
    reply = runRequest(world, s, command("HOLIDAYS_YEAR_SEARCH", {{"FIND_TEXT", "Pascua"}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), "Error en Busqueda:\rNo se ha encontrado.");
    reply = runRequest(world, s, command("HOLIDAYS_DELETE", {{"UUID", uuid}}));
    EXPECT_EQ(reply.Code, 1);
    // A deleted definition is no longer listed, even when asked for by its own key.
    reply = runRequest(world, s, command("HOLIDAYS_INFO", {{"SQL_UUID", uuid}}));
    EXPECT_EQ(reply.Dataset(0).rowCount(), 0u);
}

// Generations of one year at once leave one live set. (Each session also
// receives the others' pushes before its reply, which runRequest allows
// for up to three.)
TEST(Holidays, ConcurrentCreationsOfOneYearLeaveOneSet) {
    // The definitions go in before the writers connect, so the pushes of those eight requests do
    // not reach the writers and use up what runRequest allows for.
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    addDefinitions(world, s);
    // A larger number would also need a larger allowance for pushes in runRequest.
    constexpr int kWriters = 3;
    std::vector<TestSession> sessions;
    std::vector<protocol::TClientServerMessage> requests;
    // Both vectors are filled before the first thread starts: the threads use references into
    // them, and a later push_back could move the elements.
    for (int i = 0; i < kWriters; ++i) {
        sessions.push_back(world.connect(&a));
        requests.push_back(create(2025));
    }
    std::vector<std::future<int>> results;
    for (int i = 0; i < kWriters; ++i) {
        // With the default launch policy the work could wait for get() and the requests would run
        // one after another. The index is captured by value because the loop changes it while the
        // threads run.
        results.push_back(std::async(std::launch::async, [&, i] {
            return runRequest(world, sessions[i], std::move(requests[i])).Code;
        }));
    }
    // Each get() waits for its request, so the query below sees the work of all three. Every
    // writer must succeed; none may be refused for arriving second.
    for (auto& r : results) EXPECT_EQ(r.get(), 1);
    EXPECT_EQ(liveGenerated(a.MainDatabase(), 2025), kGenerated2025);
}

}  // namespace
}  // namespace server::staff
