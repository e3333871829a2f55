// Sectors, ticket layouts and meal breaks end to end through the engine:
// blank keys replaced, the texts of the refusals, a ticket's two texts from
// request streams 0 and 1 (emptied by an update without streams), and a
// deleted sector left in place for the employees that name it; a text
// longer than its column refused with the field named, in Spanish.
#include "server/staff/sectors_tickets_meals.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace testing;
using server::core::testing::queryValue;

// A description longer than its column: code 4 and a text that names the
// field and its limit, never the engine's; nothing is written.
TEST(SectorsTicketsMeals, ATextLongerThanItsColumnIsRefusedByName) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // 200 characters are more than the description column of each of the three tables takes.
    const std::string tooLong(200, 'x');
    // The three families share the same command suffixes, so the prefix alone picks the commands:
    // "TICKET" gives TICKET_ADD, TICKET_UPDATE and TICKET_INFO.
    for (const char* prefix : {"SECTORS", "TICKET", "FEEDING"}) {
        SCOPED_TRACE(prefix);
        auto reply =
            runRequest(world, s, command(std::string(prefix) + "_ADD", {{"DESCRIPTION", tooLong}}));
        EXPECT_EQ(reply.Code, 4);
        const std::string text = reply.GetAsString("ERROR_MSG");
        // Only the start of the text is compared; the limit that follows is left out, so the test
        // does not depend on the width of each column.
        EXPECT_NE(text.find("El campo DESCRIPTION admite hasta "), std::string::npos) << text;
        // These two words would betray the database engine's own message passed through to the
        // client.
        EXPECT_EQ(text.find("SQL"), std::string::npos) << text;
        EXPECT_EQ(text.find("truncation"), std::string::npos) << text;

        reply =
            runRequest(world, s, command(std::string(prefix) + "_ADD", {{"DESCRIPTION", "Corta"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        // The update needs a row that exists. With an unknown key it would also be refused with
        // code 4, and the test could not tell the two reasons apart.
        const std::string key = reply.GetAsString("UUID");
        reply = runRequest(
            world, s,
            command(std::string(prefix) + "_UPDATE", {{"UUID", key}, {"DESCRIPTION", tooLong}}));
        EXPECT_EQ(reply.Code, 4);
        EXPECT_NE(reply.GetAsString("ERROR_MSG").find("El campo DESCRIPTION admite hasta "),
                  std::string::npos)
            << reply.GetAsString("ERROR_MSG");
        // Reading the row again shows that the refused update left the short text in place.
        reply = runRequest(world, s, command(std::string(prefix) + "_INFO", {{"SQL_UUID", key}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        ASSERT_EQ(reply.Dataset(0).rowCount(), 1u);
        const protocol::MemTable& row = reply.Dataset(0);
        // cellAsString() is given the row number, so no first() is needed here, unlike the reads
        // with asString().
        EXPECT_EQ(row.cellAsString(0, row.fieldIndex("DESCRIPTION")), "Corta");
    }
}

// Each family goes through the same life: add, update, search, read, two refusals and delete. The
// steps depend on each other, since the key made by the add is used until the delete, and the
// journal is checked last for the text of that add.
TEST(SectorsTicketsMeals, WritesRefusalsAndSearchOfEachTable) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);

    // What differs between the families: the prefix builds the command names, the table is read
    // directly with SQL, the label opens the journal text and the two errors end the refusals.
    struct Family {
        const char* prefix;
        const char* table;
        const char* label;
        const char* updateError;
        const char* deleteError;
    };
    // The space at the end of each label belongs to the journal text: the label and the quoted
    // name make "Alta de Ticket 'Uno'". In the query below the quotes around the name are doubled,
    // as SQL asks inside a text.
    const Family families[] = {
        {"SECTORS", "EMPLOYEE_SECTORS", "Alta de Sector de Empleados ",
         "No se ha podido modificar el Sector.", "No se ha podido borrar el Sector."},
        {"TICKET", "EMPLOYEES_TICKETS", "Alta de Ticket ", "No se ha podido modificar el ticket.",
         "No se ha podido borrar el ticket."},
        {"FEEDING", "EMPLOYEE_FEEDING", "Alta de Refrigerio de Empleados ",
         "No se ha podido modificar el refrigerio.", "No se ha podido borrar el refrigerio."},
    };
    for (const Family& f : families) {
        SCOPED_TRACE(f.prefix);
        const std::string prefix = f.prefix;
        // A key of blanks is replaced by a new one, which the reply names.
        auto reply = runRequest(
            world, s, command(prefix + "_ADD", {{"UUID", "   "}, {"DESCRIPTION", "Uno"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        const std::string key = reply.GetAsString("UUID");
        // The three blanks sent as the key would have given a length of 3; a generated key has 22
        // characters.
        EXPECT_EQ(key.size(), 22u);
        // Read straight from the table, past the commands, to see that the row was stored under
        // the key of the reply and starts with status A.
        EXPECT_EQ(
            queryValue(a.MainDatabase(), "SELECT DESCRIPTION || '|' || STATUS FROM " +
                                             std::string(f.table) + " WHERE UUID = '" + key + "'"),
            "Uno|A");

        reply = runRequest(world, s,
                           command(prefix + "_UPDATE", {{"UUID", key}, {"DESCRIPTION", "Dos"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        // Unlike an add, an update does not return the key.
        EXPECT_EQ(reply.GetAsString("UUID"), "");
        // The search uses the new text, so finding one row also proves that the update was
        // written.
        reply = runRequest(world, s, command(prefix + "_SEARCH", {{"FIND_TEXT", "Dos"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
        // The key is sent with a blank on each side and must still find its row.
        reply = runRequest(world, s, command(prefix + "_INFO", {{"SQL_UUID", " " + key + " "}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);

        // Refusals: an update or delete of a key that does not exist.
        reply = runRequest(
            world, s, command(prefix + "_UPDATE", {{"UUID", "NO-SUCH"}, {"DESCRIPTION", "x"}}));
        EXPECT_EQ(reply.Code, 4);
        // The whole refusal is compared: the command name, a lone carriage return and the text of
        // the family, as in "Server TICKET_UPDATE Error:\rNo se ha podido modificar el ticket."
        EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
                  "Server " + prefix + "_UPDATE Error:\r" + f.updateError);
        reply = runRequest(world, s, command(prefix + "_DELETE", {{"UUID", "NO-SUCH"}}));
        EXPECT_EQ(reply.Code, 4);
        EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
                  "Server " + prefix + "_DELETE Error:\r" + f.deleteError);

        reply = runRequest(world, s, command(prefix + "_DELETE", {{"UUID", key}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        reply = runRequest(world, s, command(prefix + "_INFO", {{"SQL_UUID", key}}));
        // After the delete the read finds no row. The last test of this file shows for sectors
        // that the row itself stays in its table with status D.
        EXPECT_EQ(reply.Dataset(0).rowCount(), 0u);
        // The journal names the addition with the label and the quoted name.
        EXPECT_EQ(
            queryValue(a.LogDatabase(), "SELECT COUNT(*) FROM MESSAGE_LOG WHERE MESSAGE_DESC = '" +
                                            std::string(f.label) + "''Uno'''"),
            "1");
    }
}

// Stream 0 is the ticket's format and stream 1 its script. An update replaces both texts each
// time, so a client that wants to keep one of them has to send it again.
TEST(SectorsTicketsMeals, TicketTextsComeFromStreamsZeroAndOne) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);

    auto add = command("TICKET_ADD", {{"DESCRIPTION", "Comedor"}});
    // The line break, braces and semicolon are there to show that the text comes back unchanged,
    // character for character.
    add.Stream(0).write(std::string("[linea]\r\nNombre: {NAME}; fin"));
    add.Stream(1).write(std::string("begin Ticket.Print; end."));
    auto reply = runRequest(world, s, std::move(add));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string key = reply.GetAsString("UUID");

    reply = runRequest(world, s, command("TICKET_INFO", {{"SQL_UUID", key}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // A reference into the reply, valid only until the reply is assigned again.
    protocol::MemTable& row = reply.Dataset(0);
    ASSERT_EQ(row.rowCount(), 1u);
    row.first();
    EXPECT_EQ(row.asString(row.fieldIndex("TICKET_FORMAT")), "[linea]\r\nNombre: {NAME}; fin");
    EXPECT_EQ(row.asString(row.fieldIndex("TICKET_SCRIPT")), "begin Ticket.Print; end.");

    // An update that carries only the format empties the script; one with
    // no stream at all empties both.
    auto update = command("TICKET_UPDATE", {{"UUID", key}, {"DESCRIPTION", "Comedor"}});
    // Stream 1 is left unwritten on purpose, so this update says nothing about the script.
    update.Stream(0).write(std::string("solo formato"));
    ASSERT_EQ(runRequest(world, s, std::move(update)).Code, 1);
    // COALESCE tells an empty script from a null one: a null would read "solo formato|<null>",
    // while the expected "solo formato|" means an empty text was stored.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT CAST(TICKET_FORMAT AS VARCHAR(100)) || '|' || "
                         "COALESCE(CAST(TICKET_SCRIPT AS VARCHAR(100)), '<null>') FROM "
                         "EMPLOYEES_TICKETS WHERE UUID = '" +
                             key + "'"),
              "solo formato|");
    ASSERT_EQ(
        runRequest(world, s, command("TICKET_UPDATE", {{"UUID", key}, {"DESCRIPTION", "Comedor"}}))
            .Code,
        1);
    // No COALESCE is needed here: in SQL a null joined with || makes the whole result null, so a
    // bare "|" can only come from two empty texts that are not null.
    EXPECT_EQ(
        queryValue(a.MainDatabase(),
                   "SELECT CAST(TICKET_FORMAT AS VARCHAR(100)) || '|' || "
                   "CAST(TICKET_SCRIPT AS VARCHAR(100)) FROM EMPLOYEES_TICKETS WHERE UUID = '" +
                       key + "'"),
        "|");
}

// A delete marks the sector and touches nothing else, so keys held by employees keep pointing at a
// row that exists.
TEST(SectorsTicketsMeals, DeletingASectorLeavesTheEmployeesThatNameIt) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    auto reply = runRequest(world, s, command("SECTORS_ADD", {{"DESCRIPTION", "Taller"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string sector = reply.GetAsString("UUID");
    // The employee is inserted with SQL, with just the columns this test reads, so the test
    // depends on no employee command.
    const std::string insert =
        "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_SECTOR_UUID, STATUS) VALUES ('EMP-S', '" + sector +
        "', 'A')";
    server::core::testing::execAll(a.MainDatabase(), {insert});
    ASSERT_EQ(runRequest(world, s, command("SECTORS_DELETE", {{"UUID", sector}})).Code, 1);
    // The employee keeps both the sector's key and its own status A: the delete neither clears the
    // reference nor spreads to the employee.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT EMPLOYEE_SECTOR_UUID || '|' || STATUS FROM EMPLOYEES WHERE UUID = "
                         "'EMP-S'"),
              sector + "|A");
    // The sector is still in its table, now with status D instead of A.
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT STATUS FROM EMPLOYEE_SECTORS WHERE UUID = '" + sector + "'"),
              "D");
}

}  // namespace
}  // namespace server::staff
