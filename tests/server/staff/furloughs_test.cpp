// Anomaly kinds and furloughs end to end: chosen and new keys, the free
// text carried by a request stream, the furlough view, and the texts of the
// refusals.
#include "server/staff/furloughs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace testing;
using server::core::testing::countRows;
using server::core::testing::queryValue;

// DESCRIPTION carries the number of a stream, not the text itself. The text always goes to stream
// 0 and only when it is not empty, so a caller can pass an index that points at no stream.
protocol::TClientServerMessage furlough(const std::string& command,
                                        std::vector<std::pair<std::string, std::string>> fields,
                                        const std::string& text, int index) {
    // The qualification is needed because the parameter named command hides the function.
    protocol::TClientServerMessage request = testing::command(command, std::move(fields));
    request.SetAsInteger("DESCRIPTION", index);
    if (!text.empty()) request.Stream(0).write(text.data(), text.size());
    return request;
}

TEST(Furloughs, AnomalyKindsKeysDuplicatesAndTexts) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // A null result means there is no exact text to compare: a successful add is then checked for
    // key length only, and a refusal for its code only. The empty results of updates and deletes
    // are not compared.
    struct Case {
        const char* command;
        std::vector<std::pair<std::string, std::string>> fields;
        int code;
        const char* result;  // the reply's UUID, or the error text
    };
    // The order matters, since all cases share one database. ENFERMEDAD is added, renamed, deleted
    // twice and then added again; that last add is refused because the deleted row stays in the
    // table and still holds the key.
    const Case cases[] = {
        {"ANOMALIES_ADD",
         {{"UUID", "ENFERMEDAD"}, {"DESCRIPTION", "Enfermedad"}, {"JUSTIFIED", "T"}},
         1,
         "ENFERMEDAD"},
        // A blank key gets a new one; a description may repeat.
        {"ANOMALIES_ADD",
         {{"UUID", "   "}, {"DESCRIPTION", "Enfermedad"}, {"JUSTIFIED", "F"}},
         1,
         nullptr},
        {"ANOMALIES_ADD", {{"DESCRIPTION", "Tramite"}, {"JUSTIFIED", ""}}, 1, nullptr},
        {"ANOMALIES_UPDATE",
         {{"UUID", "ENFERMEDAD"}, {"DESCRIPTION", "Enfermo"}, {"JUSTIFIED", "T"}},
         1,
         ""},
        {"ANOMALIES_UPDATE",
         {{"UUID", "NO-SUCH"}, {"DESCRIPTION", "x"}},
         4,
         "Server ANOMALIES_UPDATE Error:\rNo se ha podido modificar la Anomalia."},
        {"ANOMALIES_DELETE",
         {{"UUID", "NO-SUCH"}},
         4,
         "Server ANOMALIES_DELETE Error:\rNo se ha podido eliminar la Anomalia."},
        // Deleting twice restamps the row again.
        {"ANOMALIES_DELETE", {{"UUID", "ENFERMEDAD"}}, 1, ""},
        {"ANOMALIES_DELETE", {{"UUID", "ENFERMEDAD"}}, 1, ""},
        {"ANOMALIES_ADD", {{"UUID", "ENFERMEDAD"}, {"DESCRIPTION", "Otra vez"}}, 4, nullptr},
    };
    for (const Case& c : cases) {
        auto reply = runRequest(world, s, command(c.command, c.fields));
        ASSERT_EQ(reply.Code, c.code) << c.command << " " << reply.GetAsString("ERROR_MSG");
        if (c.code == 1 && std::string(c.command) == "ANOMALIES_ADD") {
            // A key chosen by the client comes back unchanged, while a generated one is 22
            // characters long.
            if (c.result)
                EXPECT_EQ(reply.GetAsString("UUID"), c.result);
            else
                EXPECT_EQ(reply.GetAsString("UUID").size(), 22u);
        }
        if (c.code == 4 && c.result) {
            EXPECT_EQ(reply.GetAsString("ERROR_MSG"), c.result);
        }
    }
    // One row shows three results: the update changed the description, the deletes only set STATUS
    // to D, and the refused add did not write "Otra vez" over it.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT DESCRIPTION, JUSTIFIED, STATUS FROM ANOMALIES WHERE UUID = "
                         "'ENFERMEDAD'"),
              "Enfermo|T|D");
    // The empty JUSTIFIED sent for this kind is stored as NULL, not as an empty string; COALESCE
    // turns it into a readable word.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT COALESCE(JUSTIFIED, 'null') FROM ANOMALIES WHERE DESCRIPTION = "
                         "'Tramite'"),
              "null");
    auto reply =
        runRequest(world, s, command("ANOMALIES_INFO", {{"WHERE", "DESCRIPTION = 'Enfermedad'"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Two kinds were added as "Enfermedad", but the first was renamed and deleted, so only the one
    // with the generated key is left.
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    reply = runRequest(world, s, command("ANOMALIES_SEARCH", {{"FIND_TEXT", "trami"}}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
}

TEST(Furloughs, FurloughsWithTheirTextAndView) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // A second session on the same company, there to receive the push caused by the first one's
    // add.
    TestSession colleague = world.connect(&a);
    // The kind must exist before the furlough, because the view checked below takes its
    // description from it.
    ASSERT_EQ(runRequest(world, s,
                         command("ANOMALIES_ADD",
                                 {{"UUID", "VIAJE"}, {"DESCRIPTION", "Viaje"}, {"JUSTIFIED", "T"}}))
                  .Code,
              1);

    // A start with a time and a later end; the text comes from stream 0 (a
    // start after the end is refused, see the staff TCP tests).
    std::vector<protocol::TClientServerMessage> pushes;
    // Unlike the anomaly kinds, a furlough ignores the key the client sends: "MINE" goes in and a
    // 22-character key comes back. The employee has no row either, and the add still succeeds.
    auto reply = runRequest(world, s,
                            furlough("EMPLOYEE_FURLOUGHS_ADD",
                                     {{"EMPLOYEE_UUID", "EMPLEADO-SIN-FILA"},
                                      {"START_DATE", "10/03/2025 09:00:00"},
                                      {"END_DATE", "15/03/2025"},
                                      {"ANOMALY_UUID", "VIAJE"},
                                      {"UUID", "MINE"}},
                                     "Congreso en\r\nRosario", 0),
                            &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string uuid = reply.GetAsString("UUID");
    EXPECT_EQ(uuid.size(), 22u);
    // The start reads back as a plain date although 09:00:00 was sent, and the line break inside
    // the text is kept as CR LF.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT START_DATE, END_DATE, DESCRIPTION, STATUS FROM "
                         "EMPLOYEE_FURLOUGHS WHERE UUID = '" +
                             uuid + "'"),
              "10/03/2025|15/03/2025|Congreso en\r\nRosario|A");
    // The push and the list show the view: no free text; a furlough whose
    // employee row is missing is listed with empty employee columns.
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].GetAsString("Server"), "EMPLOYEE_FURLOUGHS_ADD");
    ASSERT_TRUE(colleague.connection->waitForFrames(1, kWait));
    reply = runRequest(world, s, command("EMPLOYEE_FURLOUGHS_INFO", {{"SQL_UUID", uuid}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    protocol::MemTable& view = reply.Dataset(0);
    ASSERT_EQ(view.rowCount(), 1u);
    // A negative index means the dataset has no such column.
    EXPECT_LT(view.fieldIndex("DESCRIPTION"), 0);
    view.first();
    EXPECT_TRUE(view.isNull(view.fieldIndex("EMPLOYEE_NAME")));
    EXPECT_EQ(view.asString(view.fieldIndex("ANOMALY_DESC")), "Viaje");

    // Deleting the anomaly kind leaves the furlough naming it.
    ASSERT_EQ(runRequest(world, s, command("ANOMALIES_DELETE", {{"UUID", "VIAJE"}})).Code, 1);
    reply = runRequest(world, s, command("EMPLOYEE_FURLOUGHS_INFO", {{"SQL_UUID", uuid}}));
    reply.Dataset(0).first();
    // The flag is still read from the deleted kind, so the view must not filter kinds by status.
    EXPECT_EQ(reply.Dataset(0).asString(reply.Dataset(0).fieldIndex("ANOMALY_JUST")), "T");

    // A stream index the request does not carry stores an empty text and
    // grows nothing, however large.
    for (int index : {3, 2000000000, -1}) {
        reply = runRequest(world, s,
                           furlough("EMPLOYEE_FURLOUGHS_UPDATE",
                                    {{"UUID", uuid}, {"START_DATE", "01/04/2025"}}, "", index));
        ASSERT_EQ(reply.Code, 1) << index << " " << reply.GetAsString("ERROR_MSG");
        // The brackets tell an empty text from NULL, since concatenating NULL would give NULL and
        // show as <null>. END_DATE was 15/03/2025 and is now null: an update clears the end date
        // when the request leaves it out.
        EXPECT_EQ(queryValue(a.MainDatabase(),
                             "SELECT '[' || DESCRIPTION || ']', START_DATE, END_DATE FROM "
                             "EMPLOYEE_FURLOUGHS WHERE UUID = '" +
                                 uuid + "'"),
                  "[]|01/04/2025|<null>");
    }

    struct Refusal {
        protocol::TClientServerMessage request;
        const char* error;
    };
    // Not const, because the loop moves each request out. The texts are compared whole: the
    // update's prefix names the command, while the delete and the search use a Spanish title, and
    // a carriage return separates prefix and message.
    Refusal refusals[] = {
        {furlough("EMPLOYEE_FURLOUGHS_UPDATE", {{"UUID", "NO-SUCH"}}, "", 0),
         "Server EMPLOYEE_FURLOUGHS_UPDATE Error:\rNo se ha podido modificar la licencia de "
         "empleado."},
        {command("EMPLOYEE_FURLOUGHS_DELETE", {{"UUID", "NO-SUCH"}}),
         "Error en Borrar licencia de empleado.:\rNo se ha podido borrar la licencia de "
         "empleado."},
        {command("EMPLOYEE_FURLOUGHS_SEARCH", {{"FIND_TEXT", "Nadie"}}),
         "Error en Busqueda:\rNo se ha encontrado."},
    };
    for (Refusal& r : refusals) {
        reply = runRequest(world, s, std::move(r.request));
        EXPECT_EQ(reply.Code, 4);
        EXPECT_EQ(reply.GetAsString("ERROR_MSG"), r.error);
    }
    // The prefixes of an add the database refuses and of a list refused by
    // the WHERE guard.
    reply = runRequest(
        world, s,
        furlough("EMPLOYEE_FURLOUGHS_ADD", {{"EMPLOYEE_UUID", std::string(40, 'E')}}, "", 0));
    // The 40-character employee key makes the insert fail. Only the start of the text is compared,
    // as what follows the prefix is not fixed here.
    EXPECT_EQ(reply.GetAsString("ERROR_MSG").rfind("Error en Alta de licencia de empleado.:\r", 0),
              0u);
    reply =
        runRequest(world, s, command("EMPLOYEE_FURLOUGHS_INFO", {{"WHERE", "1=1 UNION SELECT 1"}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG").rfind("Error en Licencias de empleados.:\r", 0), 0u);

    reply = runRequest(world, s, command("EMPLOYEE_FURLOUGHS_DELETE", {{"UUID", uuid}}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Deleting keeps the row, so the table still counts one while the list that follows is empty.
    // The count also shows that the refused add left nothing behind and that the updates inserted
    // no rows.
    EXPECT_EQ(countRows(a.MainDatabase(), "EMPLOYEE_FURLOUGHS"), 1);
    reply = runRequest(world, s, command("EMPLOYEE_FURLOUGHS_INFO"));
    EXPECT_EQ(reply.Dataset(0).rowCount(), 0u);
}

}  // namespace
}  // namespace server::staff
