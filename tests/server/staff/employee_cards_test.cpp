// The card window's commands: whole-day periods, the status normalised
// against today, the conflict test, list, search and delete.
#include "server/staff/employee_cards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/server/staff/employee_test_support.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace testing;
using server::core::testing::countRows;
using server::core::testing::queryRows;
using server::core::testing::queryValue;

// The \r separates the two sentences inside the message and has to match exactly, because the
// tests compare the full text.
const std::string kConflict =
    "La tarjeta ya esta activa para otro empleado o Se superpone con otra asignacion de la "
    "misma tarjeta.\rInhabilite primero la tarjeta del otro empleado.";

// Serves both the add and the update command. It sets no row UUID, so a caller that updates must
// add one itself.
protocol::TClientServerMessage cardRequest(const std::string& command, const std::string& employee,
                                           int number, protocol::DateTime begin,
                                           protocol::DateTime end, const std::string& status) {
    auto r = testing::command(command, {{"EMPLOYEE_UUID", employee}, {"STATUS", status}});
    r.SetAsInteger("CARD_NUMBER", number);
    r.SetAsDateTime("VALIDITY_BEGIN", begin);
    r.SetAsDateTime("VALIDITY_END", end);
    return r;
}

// A world with one company and one open session, shared by each request of a test. The members are
// initialised in the order they are declared, so company must stay above session, which connects
// to it.
class CardWorld : public StaffWorld {
  public:
    CardWorld() : company(addCompany(kCompanyA)), session(connect(&company)) {}

    // Creates the employee through the real command, which also gives them a card of their own.
    // That card is valid for two days in 2019 and uses a low number, so it stays clear of the
    // periods and numbers tested later.
    std::string addEmployee(const std::string& name, int card) {
        auto reply =
            runRequest(*this, session, employeeRequest(name, card, at(2019, 1, 1), at(2019, 1, 2)));
        // EXPECT is used because gtest's ASSERT macros cannot return from a function that yields a
        // value.
        EXPECT_EQ(reply.Code, 1) << name << ": " << reply.GetAsString("ERROR_MSG");
        return reply.GetAsString("UUID");
    }
    protocol::TClientServerMessage run(protocol::TClientServerMessage request) {
        return runRequest(*this, session, std::move(request));
    }

    server::core::TCompanyStructure& company;
    TestSession session;
};

// The dates are taken relative to today because the stored status depends on the current day;
// fixed dates would change the outcome as time passes.
TEST(EmployeeCards, AddStoresWholeDaysAndAStatusTrueToday) {
    CardWorld w;
    const std::string x = w.addEmployee("Xenia", 1);
    const protocol::DateTime today = protocol::DateTime::today();
    // The end and status that are sent stand beside those that must be stored, since the server
    // may change both.
    struct Case {
        const char* what;
        int number;
        const char* status;
        protocol::DateTime end;
        const char* storedStatus;
        protocol::DateTime storedEnd;
    };
    // An active card stays active only if it ends after today; ending today already makes it "I".
    // An inactive card with a future end is cut back to today, while an end in the past is kept as
    // sent.
    const Case cases[] = {
        {"active, ended yesterday", 11, "A", daysFromToday(-1), "I", daysFromToday(-1)},
        {"active, ends today", 12, "A", today, "I", today},
        {"active, ends tomorrow", 13, "A", daysFromToday(1), "A", daysFromToday(1)},
        {"inactive, ends next year", 14, "I", daysFromToday(365), "I", today},
        {"inactive, ended last year", 15, "I", daysFromToday(-365), "I", daysFromToday(-365)},
    };
    for (const Case& c : cases) {
        std::vector<protocol::TClientServerMessage> pushes;
        // The begin carries 08:30 on purpose: the query below looks for 00:00:00 of the same day.
        const protocol::DateTime begin = at(2018, 3, 10, 8, 30);
        auto reply = runRequest(
            w, w.session, cardRequest("EMPLOYEE_CARDS_ADD", x, c.number, begin, c.end, c.status),
            &pushes);
        ASSERT_EQ(reply.Code, 1) << c.what << ": " << reply.GetAsString("ERROR_MSG");
        // Each add must send out exactly one push, holding just the one card.
        ASSERT_EQ(pushes.size(), 1u) << c.what;
        EXPECT_EQ(pushes[0].Dataset(0).rowCount(), 1u) << c.what;
        // The expected begin and end are part of the WHERE, so a wrong date leaves no row to read
        // the status from.
        EXPECT_EQ(queryValue(w.company.MainDatabase(),
                             "SELECT STATUS FROM EMPLOYEE_CARDS WHERE UUID = '" +
                                 reply.GetAsString("UUID") +
                                 "' AND VALIDITY_BEGIN = TIMESTAMP '2018-03-10 00:00:00' AND "
                                 "VALIDITY_END = " +
                                 timestampLiteral(c.storedEnd)),
                  c.storedStatus)
            << c.what;
    }
    // The doubled quotes are SQL escapes; the logged text ends in '11' between single quotes.
    EXPECT_EQ(countRows(w.company.LogDatabase(),
                        "MESSAGE_LOG WHERE MESSAGE_DESC = 'Alta de "
                        "Tarjeta de Empleado ''11'''"),
              1);
}

// The steps build on one another: the rows added first and those accepted in the loop are what the
// later update, list, search and delete work on.
TEST(EmployeeCards, ConflictsListSearchAndDelete) {
    CardWorld w;
    const std::string x = w.addEmployee("Xenia", 1);
    const std::string y = w.addEmployee("Yago", 2);
    const std::string gone = w.addEmployee("Dario", 3);
    // Yago holds 500 active; 600 was his in 2021 and Xenia's in 2023; Dario
    // (deleted) held 700.
    ASSERT_EQ(
        w.run(cardRequest("EMPLOYEE_CARDS_ADD", y, 500, at(2030, 1, 1), at(2030, 12, 31), "A"))
            .Code,
        1);
    ASSERT_EQ(
        w.run(cardRequest("EMPLOYEE_CARDS_ADD", y, 600, at(2021, 1, 1), at(2021, 12, 31), "I"))
            .Code,
        1);
    ASSERT_EQ(
        w.run(cardRequest("EMPLOYEE_CARDS_ADD", x, 600, at(2023, 1, 1), at(2023, 12, 31), "I"))
            .Code,
        1);
    ASSERT_EQ(
        w.run(cardRequest("EMPLOYEE_CARDS_ADD", gone, 700, at(2030, 1, 1), at(2030, 12, 31), "A"))
            .Code,
        1);
    // Card 700 is assigned before its holder is deleted, so that its row exists when the number is
    // asked for again.
    ASSERT_EQ(w.run(testing::command("EMPLOYEES_DELETE", {{"UUID", gone}})).Code, 1);

    struct Case {
        const char* what;
        int number;
        protocol::DateTime begin, end;
        const char* status;
        bool refused;
    };
    // Card 500 is refused for 2020 although Yago's period is in 2030 and the new row is inactive:
    // an active holder blocks the number for any dates here. Between inactive rows the periods
    // decide, and a shared day counts as overlap. Accepted cases leave their rows behind, so the
    // order of the table matters.
    const Case cases[] = {
        {"an active holder, another period", 500, at(2020, 1, 1), at(2020, 12, 31), "I", true},
        {"inactive periods apart", 600, at(2022, 1, 1), at(2022, 12, 31), "I", false},
        {"starting on the other's last day", 600, at(2021, 12, 31), at(2022, 1, 5), "I", true},
        {"her own row overlaps too", 600, at(2023, 6, 1), at(2023, 6, 30), "I", true},
        {"a deleted employee's card", 700, at(2030, 1, 1), at(2030, 12, 31), "I", false},
    };
    for (const Case& c : cases) {
        auto reply =
            w.run(cardRequest("EMPLOYEE_CARDS_ADD", x, c.number, c.begin, c.end, c.status));
        if (!c.refused) {
            EXPECT_EQ(reply.Code, 1) << c.what << ": " << reply.GetAsString("ERROR_MSG");
            continue;
        }
        // The message names the card number that was asked for, followed by the shared conflict
        // text.
        EXPECT_EQ(reply.GetAsString("ERROR_MSG"), "Error en Alta de Tarjeta de Empleado '" +
                                                      std::to_string(c.number) + "':\r" + kConflict)
            << c.what;
    }

    // An update moves a row to another number; the row itself never conflicts.
    const std::string row = queryValue(w.company.MainDatabase(),
                                       "SELECT UUID FROM EMPLOYEE_CARDS WHERE CARD_NUMBER = 500");
    // This request keeps number 500 and moves only the end, from 2030 to 2031. It overlaps its own
    // stored row, so it succeeds only if the conflict test leaves that row out.
    auto update =
        cardRequest("EMPLOYEE_CARDS_UPDATE", y, 500, at(2030, 1, 1), at(2031, 12, 31), "A");
    update.SetAsString("UUID", row);
    auto reply = w.run(std::move(update));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("UUID"), row);
    // No card has the number 9999, so the refusal comes from the unknown UUID and not from a
    // conflict.
    update = cardRequest("EMPLOYEE_CARDS_UPDATE", y, 9999, at(2030, 1, 1), at(2031, 12, 31), "A");
    update.SetAsString("UUID", "missing");
    EXPECT_EQ(w.run(std::move(update)).GetAsString("ERROR_MSG"),
              "Error en Modificacion de Tarjeta de Empleado '9999':\rNo se ha podido modificar "
              "la Tarjeta de Empleado.");

    // The list shows the cards of deleted employees too; search by number, then name.
    reply = w.run(testing::command("EMPLOYEE_CARDS_INFO", {{"WHERE", "A.CARD_NUMBER = 700"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The two rows are Dario's original card and the one Xenia was given in the last case of the
    // loop.
    EXPECT_EQ(reply.Dataset(0).rowCount(), 2u);
    // No card is numbered 50, so finding the row of 500 shows that part of a number is enough.
    reply = w.run(testing::command("EMPLOYEE_CARDS_SEARCH", {{"FIND_TEXT", "50"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("FIND_UUID"), row);
    // Only success is checked, because Yago holds several cards and any of them would match his
    // name.
    reply = w.run(testing::command("EMPLOYEE_CARDS_SEARCH", {{"FIND_TEXT", "yago"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");

    reply = w.run(testing::command("EMPLOYEE_CARDS_DELETE", {{"UUID", row}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Deleting marks the row "D" and keeps it in the table.
    EXPECT_EQ(queryValue(w.company.MainDatabase(),
                         "SELECT STATUS FROM EMPLOYEE_CARDS WHERE UUID = '" + row + "'"),
              "D");
    // A deleted row no longer holds its number.
    EXPECT_EQ(
        w.run(cardRequest("EMPLOYEE_CARDS_ADD", x, 500, at(2030, 1, 1), at(2030, 12, 31), "A"))
            .Code,
        1);
    // A failed delete reports under the command's name, unlike a failed add or update, whose
    // message names the card.
    reply = w.run(testing::command("EMPLOYEE_CARDS_DELETE", {{"UUID", "missing"}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server EMPLOYEE_CARDS_DELETE Error:\rNo se ha podido eliminar la Tarjeta de "
              "Empleado.");
    // Two updates were sent, and only the successful one may leave a log entry.
    EXPECT_EQ(queryRows(w.company.LogDatabase(),
                        "SELECT COUNT(*) FROM MESSAGE_LOG WHERE MESSAGE_DESC LIKE "
                        "'Modificacion de Tarjeta%'"),
              std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace server::staff
