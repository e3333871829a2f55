// Employee groups: the group row through the table-object pattern, its
// member list saved with it and scoped to it, the unique description under
// concurrency.
#include "server/staff/employee_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "tests/server/staff/employee_test_support.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace testing;
using server::core::testing::execAll;
using server::core::testing::journaledRequest;
using server::core::testing::queryRows;
using server::core::testing::queryValue;

// The rows are filled by position, so each member is written as key, employee, name in this order.
// The journal check below also reads columns 0 and 1 as key and employee.
const std::vector<std::string> kMemberColumns = {"UUID", "EMPLOYEE_UUID", "NAME"};

// Puts the member list in dataset 0, where an empty key stands for a new membership. With no
// members the table still has its columns and is open with zero rows, which is how a test asks for
// an empty group.
protocol::TClientServerMessage groupRequest(const std::string& command,
                                            std::vector<std::pair<std::string, std::string>> fields,
                                            const std::vector<std::vector<std::string>>& members) {
    auto r = testing::command(command, std::move(fields));
    addStringTable(r.Dataset(0), kMemberColumns, members);
    return r;
}

// The memberships of a group as "key|employee", ordered by employee.
std::vector<std::string> members(const std::string& db, const std::string& group) {
    // TRIM removes any padding, so keys and employees compare as plain text. The ordering lets the
    // tests address a membership by index, whatever its generated key.
    return queryRows(db,
                     "SELECT TRIM(UUID), TRIM(EMPLOYEE_UUID) FROM EMPLOYEE_GROUPS_DETAIL WHERE "
                     "EMPLOYEE_GROUP_UUID = '" +
                         group + "' ORDER BY EMPLOYEE_UUID");
}

// A company with four persons and one session. As the session connects to the company, company
// must be declared first.
class GroupWorld : public StaffWorld {
  public:
    GroupWorld() : company(addCompany(kCompanyA)), session(connect(&company)) {
        // The persons are written straight to the table with fixed keys, so a test can name E1 to
        // E4 without reading generated ones back.
        execAll(company.MainDatabase(),
                {"INSERT INTO PERSONS (UUID, NAME) VALUES ('E1', 'Ana')",
                 "INSERT INTO PERSONS (UUID, NAME) VALUES ('E2', 'Bruno')",
                 "INSERT INTO PERSONS (UUID, NAME) VALUES ('E3', 'Carla')",
                 "INSERT INTO PERSONS (UUID, NAME) VALUES ('E4', 'Dario')"});
    }
    protocol::TClientServerMessage run(
        protocol::TClientServerMessage request,
        std::vector<protocol::TClientServerMessage>* pushes = nullptr) {
        return runRequest(*this, session, std::move(request), pushes);
    }
    // Shorthand for the main database, where groups and memberships are stored; the log database
    // is reached through company.
    std::string db() { return company.MainDatabase(); }

    server::core::TCompanyStructure& company;
    TestSession session;
};

// The members are sent without keys, so the server has to create them. The test then compares the
// keys in the table with those in the journaled request.
TEST(EmployeeGroups, AddWritesMembersUnderKeysTheJournalCarries) {
    GroupWorld w;
    std::vector<protocol::TClientServerMessage> pushes;
    auto reply = w.run(groupRequest("EMPLOYEE_GROUPS_ADD", {{"DESCRIPTION", "Turno noche"}},
                                    {{"", "E1", "Ana"}, {"", "E2", "Bruno"}}),
                       &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string group = reply.GetAsString("UUID");
    // One push with one row: the new group alone is announced.
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].Dataset(0).rowCount(), 1u);
    const std::vector<std::string> stored = members(w.db(), group);
    ASSERT_EQ(stored.size(), 2u);

    // The query has no WHERE and relies on this add being the only logged message of a new
    // company. Another logged request before this point would make the choice of row uncertain.
    auto journal =
        journaledRequest(w.company.LogDatabase(),
                         queryValue(w.company.LogDatabase(), "SELECT UUID FROM MESSAGE_LOG"));
    EXPECT_EQ(journal.GetAsString("MESSAGE_DESC"), "Alta de Grupo de Empleados 'Turno noche'");
    protocol::MemTable& list = journal.Dataset(0);
    std::vector<std::string> journaled;
    for (list.first(); !list.eof(); list.next())
        journaled.push_back(list.asString(0) + "|" + list.asString(1));
    // Compares from the "|" onwards, that is by employee, to match the order used by members().
    // Sorting whole lines would order them by generated key instead.
    std::sort(journaled.begin(), journaled.end(), [](const std::string& a, const std::string& b) {
        return a.substr(a.find('|')) < b.substr(b.find('|'));
    });
    // Equal lists mean that the journal holds the generated keys and not the empty ones that were
    // sent.
    EXPECT_EQ(journaled, stored);

    reply =
        w.run(testing::command("EMPLOYEE_GROUPS_DETAIL_INFO", {{"EMPLOYEE_GROUP_UUID", group}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 2u);
    EXPECT_GE(reply.Dataset(0).fieldIndex("NAME"), 0);
}

// Two groups exist throughout, and the evening one is compared with its earlier state after each
// update of the other, so a write that reaches beyond the edited group shows up.
TEST(EmployeeGroups, UpdateChangesOnlyTheEditedGroupsMemberships) {
    GroupWorld w;
    auto reply = w.run(groupRequest("EMPLOYEE_GROUPS_ADD", {{"DESCRIPTION", "Manana"}},
                                    {{"", "E1", ""}, {"", "E2", ""}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string morning = reply.GetAsString("UUID");
    reply =
        w.run(groupRequest("EMPLOYEE_GROUPS_ADD", {{"DESCRIPTION", "Tarde"}}, {{"", "E3", ""}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string evening = reply.GetAsString("UUID");
    // A key is 22 characters long and is followed by "|", so substr(0, 22) is the key and
    // substr(23) the employee. Index 0 is E1 and index 1 is E2, by the ordering in members().
    const std::string keyOf1 = members(w.db(), morning)[0].substr(0, 22);
    const std::string keyOf2 = members(w.db(), morning)[1].substr(0, 22);
    const std::vector<std::string> eveningBefore = members(w.db(), evening);
    const std::string eveningKey = eveningBefore[0].substr(0, 22);

    // Kept under its key with another employee; one dropped; one new; and a
    // record carrying the evening group's key, which must not touch it.
    reply =
        w.run(groupRequest("EMPLOYEE_GROUPS_UPDATE", {{"UUID", morning}, {"DESCRIPTION", "Manana"}},
                           {{keyOf1, "E4", ""}, {"", "E2", ""}, {eveningKey, "E1", ""}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Unlike the add, the update does not return the group's UUID.
    EXPECT_FALSE(reply.HasParam("UUID"));
    EXPECT_EQ(members(w.db(), evening), eveningBefore);
    // The three records come back ordered by employee: E1, E2, E4. The first was sent with the
    // evening group's key, the second with none and the third with the key that had been E1's.
    const std::vector<std::string> now = members(w.db(), morning);
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[0].substr(23), "E1");
    // The foreign key is not reused: E1 joins the morning group under a new one.
    EXPECT_NE(now[0].substr(0, 22), eveningKey);
    EXPECT_EQ(now[1].substr(23), "E2");
    EXPECT_NE(now[1].substr(0, 22), keyOf2);  // dropped, then added anew
    // A key that belongs to the group keeps its row, and only the employee changes from E1 to E4.
    EXPECT_EQ(now[2], keyOf1 + "|E4");

    // An empty list empties the group; the other group stays.
    reply = w.run(
        groupRequest("EMPLOYEE_GROUPS_UPDATE", {{"UUID", morning}, {"DESCRIPTION", "Manana"}}, {}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The list that is sent replaces the stored one as a whole; members left out are removed, so
    // no rows means no members.
    EXPECT_TRUE(members(w.db(), morning).empty());
    EXPECT_EQ(members(w.db(), evening), eveningBefore);

    // Unknown group: nothing changes, the evening group included.
    reply = w.run(groupRequest("EMPLOYEE_GROUPS_UPDATE", {{"UUID", "nope"}, {"DESCRIPTION", "X"}},
                               {{eveningKey, "E2", ""}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server EMPLOYEE_GROUPS_UPDATE Error:\rNo se ha podido modificar el Grupo de "
              "Empleados.");
    // The refused request carried the evening group's key with E2, and E3 must still be there
    // under that key.
    EXPECT_EQ(members(w.db(), evening), eveningBefore);
}

TEST(EmployeeGroups, DescriptionsDeleteAndSearch) {
    GroupWorld w;
    auto reply =
        w.run(groupRequest("EMPLOYEE_GROUPS_ADD", {{"DESCRIPTION", "Planta"}}, {{"", "E1", ""}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string plant = reply.GetAsString("UUID");
    reply = w.run(groupRequest("EMPLOYEE_GROUPS_ADD", {{"DESCRIPTION", "Oficina"}}, {}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string office = reply.GetAsString("UUID");

    // Saving a group under its own description must pass, so the uniqueness test has to leave out
    // the row being edited.
    reply =
        w.run(groupRequest("EMPLOYEE_GROUPS_UPDATE", {{"UUID", plant}, {"DESCRIPTION", "Planta"}},
                           {{members(w.db(), plant)[0].substr(0, 22), "E1", ""}}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The same description on the other group is refused. The update reports under the command's
    // name, while the add further down names the group.
    reply = w.run(
        groupRequest("EMPLOYEE_GROUPS_UPDATE", {{"UUID", office}, {"DESCRIPTION", "Planta"}}, {}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Server EMPLOYEE_GROUPS_UPDATE Error:\rYa existe un Grupo de Empleados con esa "
              "descripcion.");

    reply = w.run(testing::command("EMPLOYEE_GROUPS_DELETE", {{"UUID", plant}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // A deleted group keeps its memberships and its description.
    reply =
        w.run(testing::command("EMPLOYEE_GROUPS_DETAIL_INFO", {{"EMPLOYEE_GROUP_UUID", plant}}));
    // The one membership of Planta can still be listed after the group is deleted.
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    // The deleted group still occupies its description, so a new group cannot take it.
    reply = w.run(groupRequest("EMPLOYEE_GROUPS_ADD", {{"DESCRIPTION", "Planta"}}, {}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Alta de Grupo de Empleados 'Planta':\rYa existe un Grupo de Empleados con "
              "esa descripcion.");
    reply = w.run(testing::command("EMPLOYEE_GROUPS_INFO"));
    // Only Oficina is listed; the deleted group is hidden here even though its description stays
    // taken.
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    // Part of the word in lower case is enough to find Oficina.
    reply = w.run(testing::command("EMPLOYEE_GROUPS_SEARCH", {{"FIND_TEXT", "ofi"}}));
    EXPECT_EQ(reply.GetAsString("FIND_UUID"), office);
    // The text matches the deleted group's description exactly, yet the search must not return it.
    reply = w.run(testing::command("EMPLOYEE_GROUPS_SEARCH", {{"FIND_TEXT", "planta"}}));
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"), "Error en Busqueda:\rNo se ha encontrado.");
}

// Several sessions add the same description at once. Exactly one may succeed, and the refused ones
// must leave no memberships behind.
TEST(EmployeeGroups, ConcurrentAddsOfOneDescriptionKeepOneGroup) {
    GroupWorld w;
    constexpr int kWriters = 6;
    std::vector<TestSession> sessions;
    // Each writer has its own session, and all are connected before the first thread starts, so
    // the vector does not grow while the threads use it.
    for (int i = 0; i < kWriters; ++i) sessions.push_back(w.connect(&w.company));
    std::vector<std::future<int>> results;
    for (int i = 0; i < kWriters; ++i)
        results.push_back(std::async(std::launch::async, [&, i] {
            // The index is captured by value because the loop variable changes while the threads
            // run. The async policy starts real threads; a deferred call would run only at get(),
            // one after another.
            return runRequest(w, sessions[i],
                              groupRequest("EMPLOYEE_GROUPS_ADD", {{"DESCRIPTION", "Unico"}},
                                           {{"", "E1", ""}}))
                .Code;
        }));
    int successes = 0;
    // get() waits for its thread, so all writers have finished before the table is counted.
    for (auto& r : results) successes += r.get() == 1 ? 1 : 0;
    EXPECT_EQ(successes, 1);
    // Each writer sends one member, E1, and the count covers the whole table, so a refused add
    // that left its member row would raise it above 1.
    EXPECT_EQ(queryValue(w.db(), "SELECT COUNT(*) FROM EMPLOYEE_GROUPS_DETAIL"), "1");
}

}  // namespace
}  // namespace server::staff
