// Schedule kinds end to end: the cycle each kind stores, bands that cross
// midnight on the last day of the cycle, the options row, the band list in
// display form, the texts of the refusals, pushes, journal and replay.
#include "server/staff/schedule_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/server/staff/replay_support.h"

namespace server::staff {
namespace {

using namespace testing;
using server::core::testing::countRows;
using server::core::testing::queryRows;
using server::core::testing::queryValue;

// Runs the TIPO_HORARIO commands against companies set up for the test and checks each result from
// several sides: the reply, the rows in the main database, the pushes and the journaled request.
// kindRequest builds an ADD or UPDATE with its bands in dataset 0, runRequest sends it through a
// session, and SQL reads back what was stored. The first test follows one band per kind through
// storing and listing, and the second checks the name and end-of-day functions alone. The last is
// a single story whose steps build on each other: the kind it adds is replayed into a second
// company, updated, searched and deleted, so its order matters.
constexpr int64_t kHour = 3'600'000;
constexpr int64_t kMinute = 60'000;

// The start is a time of day in milliseconds and the duration may run past midnight. The day is
// the number within the cycle, counted from 1, so a 14-day cycle ends on day 14.
struct Band {
    int day;
    int64_t startMs;
    int64_t durationMs;
};

// Dataset 0 of a kind's ADD or UPDATE, as the client sends it.
void addBands(protocol::TClientServerMessage& request, const std::vector<Band>& bands) {
    protocol::MemTable& t = request.Dataset(0);
    t.addFieldDef({"UUID", protocol::FieldType::String, 22});
    t.addFieldDef({"DAY_NUMBER", protocol::FieldType::Integer});
    t.addFieldDef({"START", protocol::FieldType::Time});
    t.addFieldDef({"DURATION", protocol::FieldType::Time});
    t.addFieldDef({"DAY_NAME", protocol::FieldType::String, 50});
    // Four of these six fields are left unset in the rows below; BUSQUEDA_PRE and FLEX_POSINGRESO
    // get values, and the first is read back from the band list.
    for (const char* minutes : {"BUSQUEDA_PRE", "BUSQUEDA_POS", "FLEX_PREINGRESO",
                                "FLEX_POSINGRESO", "FLEX_PREEGRESO", "FLEX_POSEGRESO"})
        t.addFieldDef({minutes, protocol::FieldType::Integer});
    t.open();
    // With no bands the request still carries the table and its fields with zero rows. The UPDATE
    // requests further down send it that way and expect the stored bands to be gone.
    for (const Band& b : bands) {
        t.append();
        t.setInteger(t.fieldIndex("DAY_NUMBER"), b.day);
        t.setDateTime(t.fieldIndex("START"), protocol::DateTime::fromMilliseconds(b.startMs));
        t.setDateTime(t.fieldIndex("DURATION"), protocol::DateTime::fromMilliseconds(b.durationMs));
        t.setInteger(t.fieldIndex("BUSQUEDA_PRE"), 240);
        t.setInteger(t.fieldIndex("FLEX_POSINGRESO"), 10);
    }
}

protocol::TClientServerMessage kindRequest(const std::string& command,
                                           std::vector<std::pair<std::string, std::string>> fields,
                                           const std::vector<Band>& bands) {
    // The qualifier is needed because the string parameter hides the helper function of the same
    // name.
    protocol::TClientServerMessage request = testing::command(command, std::move(fields));
    addBands(request, bands);
    return request;
}

// Each case adds a kind with one band, compares the stored cycle with the expected text, then asks
// for the band list and checks the same band in display form.
TEST(ScheduleKinds, BandsCrossingMidnightOnTheLastDayOfTheCycle) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // All cases run in the same company, so each needs a description of its own: a second ADD with
    // a live description is refused.
    struct Case {
        const char* description;
        const char* kind;
        const char* duration;  // sent
        Band band;
        // Sent as INIT_DAY when the bands are listed, where 0 means the field is left out. It
        // shifts the day number before the name is chosen: day 2 with -8 gives -6, which has no
        // name.
        int initDay;
        // The request always sends a start date with a time of 10:30. The rotating kinds are
        // expected to keep the date without the time, and the others to store NULL. Kind 0 also
        // drops the 9 days it was sent.
        const char* stored;  // KIND|DURATION_IN_DAYS|START_DATE
        // Start plus duration, less a full day once it reaches 24 hours: 23:30 plus 8:30 is 32:00,
        // so the band ends at 08:00.
        int64_t endMs;
        const char* dayName;
    };
    const Case cases[] = {
        // A weekly kind is a 7-day cycle whatever duration is sent: Sunday's
        // night band stays in the cycle and ends at Monday's 02:00.
        {"Semanal", "1", "5", {7, 22 * kHour, 4 * kHour}, 0, "1|7|<null>", 2 * kHour, "Domingo"},
        // A rotating kind keeps its own length; its last day is day 5.
        {"Rotativo 5",
         "2",
         "5",
         {5, 22 * kHour, 4 * kHour},
         0,
         "2|5|01/03/2024",
         2 * kHour,
         "Viernes"},
        {"Rotativo 14",
         "2",
         "14",
         {14, 23 * kHour + 30 * kMinute, 8 * kHour + 30 * kMinute},
         0,
         "2|14|01/03/2024",
         8 * kHour,
         "Domingo"},
        // A band that starts at midnight is stored as NULL and read as 00:00.
        {"Semanal noche", "1", "", {2, 0, 8 * kHour}, -8, "1|7|<null>", 8 * kHour, ""},
        {"Sin analizar",
         "0",
         "9",
         {3, 20 * kHour, 6 * kHour},
         0,
         "0|<null>|<null>",
         2 * kHour,
         "Miercoles"},
    };
    for (const Case& c : cases) {
        auto reply = runRequest(world, s,
                                kindRequest("TIPO_HORARIO_ADD",
                                            {{"DESCRIPTION", c.description},
                                             {"KIND", c.kind},
                                             {"DURATION_IN_DAYS", c.duration},
                                             {"START_DATE", "01/03/2024 10:30:00"}},
                                            {c.band}));
        ASSERT_EQ(reply.Code, 1) << c.description << " " << reply.GetAsString("ERROR_MSG");
        const std::string uuid = reply.GetAsString("UUID");
        EXPECT_EQ(queryValue(a.MainDatabase(),
                             "SELECT KIND, DURATION_IN_DAYS, START_DATE FROM EMPLOYEE_HOURS_KIND "
                             "WHERE UUID = '" +
                                 uuid + "'"),
                  c.stored)
            << c.description;

        auto franjas = command("TIPO_HORARIO_FRANJAS", {{"HOUR_KIND_UUID", uuid}});
        // The field is set for the one case with an offset, so the other cases also cover a
        // request without INIT_DAY.
        if (c.initDay) franjas.SetAsInteger("INIT_DAY", c.initDay);
        reply = runRequest(world, s, std::move(franjas));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        protocol::MemTable& bands = reply.Dataset(0);
        ASSERT_EQ(bands.rowCount(), 1u) << c.description;
        bands.first();
        EXPECT_EQ(bands.asInteger(bands.fieldIndex("DAY_NUMBER")), c.band.day);
        EXPECT_EQ(bands.isNull(bands.fieldIndex("START")), c.band.startMs == 0);
        // For the band that starts at midnight the field is NULL, and reading it as a time must
        // still give 0 milliseconds.
        EXPECT_EQ(bands.asDateTime(bands.fieldIndex("START")).milliseconds(), c.band.startMs);
        EXPECT_EQ(bands.asDateTime(bands.fieldIndex("DURATION")).milliseconds(), c.band.durationMs);
        // The end is a clock time of the next day, not 26:00.
        EXPECT_EQ(bands.asDateTime(bands.fieldIndex("TIME_END")).milliseconds(), c.endMs)
            << c.description;
        // The name follows the day number and not the start date: day 5 is Viernes although 1
        // March 2024 was itself a Friday, and day 14 is Domingo because it closes the second week.
        EXPECT_EQ(bands.asString(bands.fieldIndex("DAY_NAME")), c.dayName) << c.description;
        EXPECT_EQ(bands.asInteger(bands.fieldIndex("BUSQUEDA_PRE")), 240);
    }
}

TEST(ScheduleKinds, DayNamesAndBandEnds) {
    struct Case {
        int64_t day, offset;
        const char* name;
    };
    // The names fit day plus offset counted in weeks from Monday: 3 and 7 give 10, the third day
    // of the second week, so Miercoles. Sums below zero have no name. The last pair adds up to
    // 4294967294, which needs 64-bit arithmetic; one less leaves remainder 1 when divided by 7, so
    // Martes.
    const Case cases[] = {{7, 0, "Domingo"},   {1, 0, "Lunes"},
                          {6, 0, "Sabado"},    {8, 0, "Lunes"},
                          {2, -8, ""},         {0, -1, ""},
                          {3, 7, "Miercoles"}, {2147483647, 2147483647, "Martes"}};
    for (const Case& c : cases)
        EXPECT_EQ(scheduleDayName(c.day, c.offset), std::string_view(c.name))
            << c.day << " " << c.offset;
    EXPECT_EQ(bandEndOfDayMs(22 * kHour, 4 * kHour), 2 * kHour);
    EXPECT_EQ(bandEndOfDayMs(8 * kHour, 9 * kHour), 17 * kHour);
    // A full day from midnight ends at 0, not at 24:00, so the result stays below one day.
    EXPECT_EQ(bandEndOfDayMs(0, 24 * kHour), 0);
}

TEST(ScheduleKinds, AddUpdateDeleteOptionsRefusalsPushesAndReplay) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    auto& b = world.addCompany(kCompanyB);
    TestSession s = world.connect(&a);
    TestSession colleague = world.connect(&a);
    // A session in the other company, there to show that a push stays within the company where the
    // change was made.
    TestSession inB = world.connect(&b);

    std::vector<protocol::TClientServerMessage> pushes;
    auto add = kindRequest("TIPO_HORARIO_ADD",
                           {{"DESCRIPTION", "Turno 'A'"},
                            {"KIND", "2"},
                            {"DURATION_IN_DAYS", "14"},
                            {"START_DATE", "01/03/2024 10:30:00"},
                            {"ANUL_INASISTENCIAS", "T"},
                            {"ANUL_LLEGADAS", ""},
                            {"ANUL_SALIDAS", "X"},
                            {"RESTAR_NORMALES", "15"},
                            {"UUID", "CLIENT-CHOSEN"}},
                           {{1, 8 * kHour, 8 * kHour}, {14, 22 * kHour, 4 * kHour}});
    add.SetAsFloat("LABORAL_NORMAL_MAX", 8.5);
    add.SetAsDateTime("DISTANCIA_MINIMA_FICHADAS", protocol::DateTime::fromMilliseconds(0));
    add.SetAsDateTime("NOCTURNO_INICIO", protocol::DateTime::fromMilliseconds(21 * kHour));
    auto reply = runRequest(world, s, std::move(add), &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string uuid = reply.GetAsString("UUID");
    EXPECT_EQ(uuid.size(), 22u);  // a key sent without CHANGE_SESSION is replaced
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].GetAsString("Server"), "TIPO_HORARIO_ADD");
    ASSERT_EQ(pushes[0].Dataset(0).rowCount(), 1u);
    // The field count and the first name pin the layout of the pushed row, so a column added to or
    // removed from it has to be reflected here.
    EXPECT_EQ(pushes[0].Dataset(0).fieldCount(), 34);
    EXPECT_EQ(pushes[0].Dataset(0).field(0).name, "DESCRIPTION");
    ASSERT_TRUE(colleague.connection->waitForFrames(1, kWait));
    EXPECT_EQ(colleague.connection->messages()[0].GetAsString("Server"), "TIPO_HORARIO_ADD");
    // Checked after the colleague's frame has arrived, so the push has already gone out by the
    // time the other company's count is read.
    EXPECT_EQ(inB.connection->frameCount(), 0u);
    // ADD stores every flag as T or F; a zero time is NULL; floats and times.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT ANUL_INASISTENCIAS, ANUL_LLEGADAS, ANUL_SALIDAS, "
                         "LIBRE_INGRESO_EGRESO, RESTAR_NORMALES, LABORAL_NORMAL_MAX, "
                         "DISTANCIA_MINIMA_FICHADAS, NOCTURNO_INICIO, STATUS, CHANGE_SESSION "
                         "FROM EMPLOYEE_HOURS_KIND WHERE UUID = '" +
                             uuid + "'"),
              "T|F|F|F|15|8.50|<null>|21:00:00|A|" + s.session->SessionID());
    EXPECT_EQ(countRows(a.MainDatabase(), "EMPLOYEE_HOURS_KIND_DETAIL"), 2);
    auto journaled = lastJournaled(a);
    // The quotes in the description are doubled in the journal text, as they are in the refusal
    // text below.
    EXPECT_EQ(journaled.GetAsString("MESSAGE_DESC"), "Alta de tipo de Horario 'Turno ''A'''");

    // A replay keeps the key, status and stamps; its bands get keys of
    // their own.
    ASSERT_TRUE(replayInto(world, b, journaled));
    // The session in CHANGE_SESSION is the one that made the change in the first company, and the
    // blank flag is stored as F again, just as the original ADD stored it.
    EXPECT_EQ(queryValue(b.MainDatabase(),
                         "SELECT UUID, STATUS, CHANGE_SESSION, ANUL_LLEGADAS FROM "
                         "EMPLOYEE_HOURS_KIND"),
              uuid + "|A|" + s.session->SessionID() + "|F");
    // The bands are compared by key across the two databases: both hold two rows, and no key of
    // the second may occur in the first.
    const auto bandsA = queryRows(a.MainDatabase(), "SELECT UUID FROM EMPLOYEE_HOURS_KIND_DETAIL");
    const auto bandsB = queryRows(b.MainDatabase(), "SELECT UUID FROM EMPLOYEE_HOURS_KIND_DETAIL");
    ASSERT_EQ(bandsB.size(), 2u);
    for (const std::string& band : bandsB)
        EXPECT_EQ(std::count(bandsA.begin(), bandsA.end(), band), 0) << band;

    // Refusals name the description; a live description is taken.
    reply =
        runRequest(world, s, kindRequest("TIPO_HORARIO_ADD", {{"DESCRIPTION", "Turno 'A'"}}, {}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Alta de tipo de Horario 'Turno ''A''':\rYa existe un Tipo de Horario con "
              "esa descripcion.");
    reply = runRequest(world, s,
                       kindRequest("TIPO_HORARIO_UPDATE",
                                   {{"UUID", "NO-SUCH-KIND"}, {"DESCRIPTION", "Otro"}}, {}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server TIPO_HORARIO_UPDATE Error:\rNo se ha podido modificar el Tipo de Horario.");

    // UPDATE: own description, flags as sent (blank NULL, another letter
    // refused by the column), an empty band list leaves no band.
    struct FlagCase {
        const char* sent;
        int code;
        const char* stored;
    };
    // The order matters. The refused X must leave the row as it was, and the expected NULL is what
    // the blank flag of the case before it stored.
    const FlagCase flags[] = {{"T", 1, "T"}, {"", 1, "<null>"}, {"X", 4, "<null>"}};
    for (const FlagCase& f : flags) {
        reply = runRequest(world, s,
                           kindRequest("TIPO_HORARIO_UPDATE",
                                       {{"UUID", uuid},
                                        {"DESCRIPTION", "Turno 'A'"},
                                        {"KIND", "1"},
                                        {"DURATION_IN_DAYS", "3"},
                                        {"ANUL_SALIDAS", f.sent}},
                                       {}),
                           &pushes);
        ASSERT_EQ(reply.Code, f.code) << f.sent << " " << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(
            queryValue(a.MainDatabase(),
                       "SELECT ANUL_SALIDAS FROM EMPLOYEE_HOURS_KIND WHERE UUID = '" + uuid + "'"),
            f.stored)
            << f.sent;
        // A refused update has no key or push to check. For the others the push count must be 1
        // each time, which relies on runRequest replacing the contents of the vector instead of
        // adding to them.
        if (f.code != 1) continue;
        EXPECT_EQ(reply.GetAsString("UUID"), uuid);
        ASSERT_EQ(pushes.size(), 1u);
        EXPECT_EQ(pushes[0].GetAsString("Server"), "TIPO_HORARIO_UPDATE");
    }
    // The kind was rotating with 14 days. As a weekly one it has 7, although the update sent 3,
    // and no start date.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT KIND, DURATION_IN_DAYS, START_DATE FROM EMPLOYEE_HOURS_KIND WHERE "
                         "UUID = '" +
                             uuid + "'"),
              "1|7|<null>");
    // The count covers the whole table, which works because this company has had just one kind so
    // far, and its two bands are gone.
    EXPECT_EQ(countRows(a.MainDatabase(), "EMPLOYEE_HOURS_KIND_DETAIL"), 0);

    // List, search, an unknown kind's bands.
    reply = runRequest(world, s, command("TIPO_HORARIO_INFO", {{"WHERE", "KIND = 1"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    // A condition with a second statement behind a semicolon must be refused with code 4.
    reply = runRequest(world, s, command("TIPO_HORARIO_INFO", {{"WHERE", "KIND = 1; DELETE"}}));
    EXPECT_EQ(reply.Code, 4);
    // The search text is in lower case while the stored description begins with a capital, so the
    // match must ignore case.
    reply = runRequest(world, s, command("TIPO_HORARIO_SEARCH", {{"FIND_TEXT", "turno"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("FIND_UUID"), uuid);
    // An unknown kind is not an error here: the reply succeeds with an empty list, unlike UPDATE
    // and DELETE, which refuse an unknown key.
    reply = runRequest(world, s, command("TIPO_HORARIO_FRANJAS", {{"HOUR_KIND_UUID", "nope"}}));
    ASSERT_EQ(reply.Code, 1);
    EXPECT_EQ(reply.Dataset(0).rowCount(), 0u);

    // DELETE keeps the bands; the description is free again.
    reply = runRequest(world, s, command("TIPO_HORARIO_DELETE", {{"UUID", uuid}}), &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].GetAsString("UUID"), uuid);
    reply = runRequest(world, s, command("TIPO_HORARIO_DELETE", {{"UUID", "NO-SUCH-KIND"}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server TIPO_HORARIO_DELETE Error:\rNo se ha podido eliminar el Tipo de Horario.");
    reply =
        runRequest(world, s, kindRequest("TIPO_HORARIO_ADD", {{"DESCRIPTION", "Turno 'A'"}}, {}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The deleted kind still has its row, so the table holds two: that one and the new kind with
    // the same description. Code that reads this table directly must therefore tell live rows from
    // deleted ones.
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT COUNT(*) FROM EMPLOYEE_HOURS_KIND"), "2");
}

}  // namespace
}  // namespace server::staff
