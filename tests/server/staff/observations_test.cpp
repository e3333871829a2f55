// Observation kinds and employee observations end to end: unique kind
// descriptions (deleted kinds included), chosen keys, the text carried by a
// request stream, the observation view and the texts of the refusals.
#include "server/staff/observations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace testing;
using server::core::testing::queryValue;

// Builds a request whose observation text travels in a stream: the OBSERVATION field holds only
// the stream's index, 0, and the text is written to Stream(0). With an empty text nothing is
// written, which is how the test sends an observation without words. The call is qualified as
// testing::command because the string parameter named command hides the function.
protocol::TClientServerMessage observation(const std::string& command,
                                           std::vector<std::pair<std::string, std::string>> fields,
                                           const std::string& text) {
    protocol::TClientServerMessage request = testing::command(command, std::move(fields));
    request.SetAsInteger("OBSERVATION", 0);
    if (!text.empty()) request.Stream(0).write(text);
    return request;
}

// Runs as one sequence over a single company database, so the order of the steps matters. The kind
// AVISO made in the table of cases is the one both observations use, its updated colour is read
// back after it is deleted, and OBS-1 is changed at the end.
TEST(Observations, KindsAndObservationsWithTheirTexts) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // A second session on the same company, there to show that a saved observation is also sent to
    // other connected users.
    TestSession colleague = world.connect(&a);

    struct Case {
        protocol::TClientServerMessage request;
        int code;
        const char* error;
    };
    // The cases build on each other: AVISO must be added before it can be updated. Its first
    // update keeps its own description and passes, so the uniqueness check leaves out the row
    // being changed; the second takes the seeded EMERGENCIA and is refused.
    Case kinds[] = {
        // The seeded kind, and a deleted one, keep their descriptions.
        {command("EMPLOYEE_OBSERVATIONS_KINDS_ADD", {{"DESCRIPTION", "EMERGENCIA"}}), 4,
         "Error en Alta de tipo de Observaciones 'EMERGENCIA':\rYa existe un Tipo de Observacion "
         "con esa Descripcion."},
        {command("EMPLOYEE_OBSERVATIONS_KINDS_ADD",
                 {{"UUID", "AVISO"}, {"DESCRIPTION", "Aviso"}, {"COLOR", "65280"}}),
         1, ""},
        {command("EMPLOYEE_OBSERVATIONS_KINDS_UPDATE",
                 {{"UUID", "AVISO"}, {"DESCRIPTION", "Aviso"}, {"COLOR", "16711680"}}),
         1, ""},
        {command("EMPLOYEE_OBSERVATIONS_KINDS_UPDATE",
                 {{"UUID", "AVISO"}, {"DESCRIPTION", "EMERGENCIA"}}),
         4,
         "Server EMPLOYEE_OBSERVATIONS_KINDS_UPDATE Error:\rYa existe un Tipo de Observacion con "
         "esa Descripcion."},
        {command("EMPLOYEE_OBSERVATIONS_KINDS_UPDATE", {{"UUID", "NO-SUCH"}, {"DESCRIPTION", "x"}}),
         4,
         "Server EMPLOYEE_OBSERVATIONS_KINDS_UPDATE Error:\rNo se ha podido modificar el Tipo de "
         "Obsevacion."},
        {command("EMPLOYEE_OBSERVATIONS_KINDS_DELETE", {{"UUID", "NO-SUCH"}}), 4,
         "Server EMPLOYEE_OBSERVATIONS_KINDS_DELETE Error:\rNo se ha podido eliminar el Tipo de "
         "Observacion."},
        {command("EMPLOYEE_OBSERVATIONS_KINDS_SEARCH", {{"FIND_TEXT", "Sancion"}}), 4,
         "Error en Busqueda:\rNo se ha encontrado."},
    };
    // Taken by non-const reference because each request is moved into its run, so a case can be
    // sent only once.
    for (Case& c : kinds) {
        auto reply = runRequest(world, s, std::move(c.request));
        EXPECT_EQ(reply.Code, c.code) << c.error << reply.GetAsString("ERROR_MSG");
        // A successful case has no refusal text to compare; its empty error is just a filler.
        if (c.code != 1) {
            EXPECT_EQ(reply.GetAsString("ERROR_MSG"), c.error);
        }
    }

    // A chosen key is kept, an empty one replaced; the text is stream 0.
    std::vector<protocol::TClientServerMessage> pushes;
    // The date is sent day first and with a time of day; the query below reads back only
    // 15/03/2025.
    auto reply = runRequest(world, s,
                            observation("EMPLOYEE_OBSERVATIONS_ADD",
                                        {{"UUID", "OBS-1"},
                                         {"EMPLOYEE_UUID", "EMP-1"},
                                         {"EMPLOYEE_OBSERVATIONS_KIND_UUID", "AVISO"},
                                         {"OBSERVATION_DATE", "15/03/2025 18:20:00"}},
                                        "Llego tarde"),
                            &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("UUID"), "OBS-1");
    // The single push carries the command's name in "Server" and the one saved row as its dataset.
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].GetAsString("Server"), "EMPLOYEE_OBSERVATIONS_ADD");
    EXPECT_EQ(pushes[0].Dataset(0).rowCount(), 1u);
    // Waits up to kWait for the colleague's frame, since its arrival is not tied to the reply just
    // received.
    ASSERT_TRUE(colleague.connection->waitForFrames(1, kWait));
    reply =
        runRequest(world, s,
                   observation("EMPLOYEE_OBSERVATIONS_ADD",
                               {{"UUID", ""}, {"EMPLOYEE_OBSERVATIONS_KIND_UUID", "AVISO"}}, ""));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The key made by the server has 22 characters; it is kept to find this row again below.
    const std::string empty = reply.GetAsString("UUID");
    EXPECT_EQ(empty.size(), 22u);
    // The columns come back joined by '|'. CHANGE_SESSION must be the id of the session that sent
    // the request.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT OBSERVATION, OBSERVATION_DATE, STATUS, CHANGE_SESSION FROM "
                         "EMPLOYEE_OBSERVATIONS WHERE UUID = 'OBS-1'"),
              "Llego tarde|15/03/2025|A|" + s.session->SessionID());
    // The brackets tell an empty text from NULL: an empty string gives "[]", while joining NULL
    // would make the whole result NULL.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT '[' || OBSERVATION || ']' FROM EMPLOYEE_OBSERVATIONS WHERE UUID "
                         "= '" +
                             empty + "'"),
              "[]");

    // A deleted kind still names its observations, with its colour.
    ASSERT_EQ(
        runRequest(world, s, command("EMPLOYEE_OBSERVATIONS_KINDS_DELETE", {{"UUID", "AVISO"}}))
            .Code,
        1);
    // The deleted kind still holds its description, so adding "Aviso" again is refused.
    reply = runRequest(world, s,
                       command("EMPLOYEE_OBSERVATIONS_KINDS_ADD", {{"DESCRIPTION", "Aviso"}}));
    EXPECT_EQ(reply.Code, 4);
    reply = runRequest(world, s, command("EMPLOYEE_OBSERVATIONS_INFO", {{"SQL_UUID", "OBS-1"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    protocol::MemTable& view = reply.Dataset(0);
    ASSERT_EQ(view.rowCount(), 1u);
    view.first();
    EXPECT_EQ(view.asString(view.fieldIndex("EMPLOYEE_OBSERVATIONS_KIND_DESC")), "Aviso");
    // This is the colour set by the successful update, not the 65280 of the add, and the refused
    // update to EMERGENCIA has left the row as it was.
    EXPECT_EQ(view.asInteger(view.fieldIndex("COLOR")), 16711680);
    // Neither observation has "avi" in its text; both are found through their kind, without regard
    // to case and although the kind is deleted.
    reply = runRequest(world, s, command("EMPLOYEE_OBSERVATIONS_SEARCH", {{"FIND_TEXT", "avi"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 2u);

    // Refusals name the observation kind.
    reply = runRequest(world, s,
                       observation("EMPLOYEE_OBSERVATIONS_UPDATE", {{"UUID", "NO-SUCH"}}, "x"));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server EMPLOYEE_OBSERVATIONS_UPDATE Error:\rNo se ha podido modificar el Tipo de "
              "Obsevacion.");
    reply = runRequest(world, s, command("EMPLOYEE_OBSERVATIONS_DELETE", {{"UUID", "NO-SUCH"}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server EMPLOYEE_OBSERVATIONS_DELETE Error:\rNo se ha podido eliminar el Tipo de "
              "Observacion.");
    // Changes the employee and the text in one request, with the new text again in stream 0.
    reply = runRequest(world, s,
                       observation("EMPLOYEE_OBSERVATIONS_UPDATE",
                                   {{"UUID", "OBS-1"}, {"EMPLOYEE_UUID", "EMP-2"}}, "Corregido"));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // TRIM keeps any padding of the key column out of the comparison.
    EXPECT_EQ(
        queryValue(a.MainDatabase(),
                   "SELECT TRIM(EMPLOYEE_UUID), OBSERVATION FROM EMPLOYEE_OBSERVATIONS WHERE UUID "
                   "= 'OBS-1'"),
        "EMP-2|Corregido");
}

}  // namespace
}  // namespace server::staff
