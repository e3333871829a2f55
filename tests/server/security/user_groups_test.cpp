// User groups: cycles of any length refused, a new group that joins the
// company's list with its members at once, a failed save that leaves the
// security caches as they were, the group push, the links reply.
#include "server/security/user_groups.h"

#include <gtest/gtest.h>

#include "server/core/context/client.h"
#include "tests/server/security/accounts_world.h"

namespace server::accounts {
namespace {

using namespace testing;

// Builds the request that both USER_GROUPS_ADD and USER_GROUPS_UPDATE take in these tests: dataset
// 0 has one row per parent, dataset 1 one row per member, and uuid fills the group's own side of
// each link. An empty uuid means a group that has no key yet, so the UUID parameter is left out
// and that side of the rows stays blank.
protocol::TClientServerMessage saveGroup(const std::string& commandName, const std::string& uuid,
                                         const std::string& description,
                                         const std::vector<std::string>& parents,
                                         const std::vector<std::array<std::string, 2>>& members) {
    auto request = command(commandName, {{"DESCRIPTION", description}});
    if (!uuid.empty()) request.SetAsString("UUID", uuid);
    std::vector<std::vector<std::string>> parentRows;
    for (const std::string& parent : parents) parentRows.push_back({parent, uuid});
    fillTable(request.Dataset(0), {"PARENT_UUID", "CHILD_UUID"}, parentRows);
    std::vector<std::vector<std::string>> memberRows;
    // Each pair is the child's key and its kind, "G" for a group or "U" for a user. The values
    // must keep the order of the field names given to fillTable below.
    for (const auto& [child, kind] : members) memberRows.push_back({child, kind, uuid});
    fillTable(request.Dataset(1), {"CHILD_UUID", "CHILD_KIND", "PARENT_UUID"}, memberRows);
    return request;
}

// Saves a new group and returns the key found in the reply, which callers then use as a parent or
// member. A refused add is reported with EXPECT because gtest's fatal ASSERT macros only compile
// in functions that return void; the test goes on with whatever key the reply holds.
std::string addGroup(AccountsWorld& world, TestSession& admin, const std::string& description,
                     const std::vector<std::string>& parents = {},
                     const std::vector<std::array<std::string, 2>>& members = {}) {
    auto reply =
        runRequest(world, admin, saveGroup("USER_GROUPS_ADD", "", description, parents, members));
    EXPECT_EQ(reply.Code, 1) << description << " " << reply.GetAsString("ERROR_MSG");
    return reply.GetAsString("UUID");
}

TEST(UserGroups, CyclesOfAnyLengthAreRefused) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    // G3 belongs to G2, which belongs to G1.
    const std::string g1 = addGroup(world, admin, "Uno");
    const std::string g2 = addGroup(world, admin, "Dos", {g1});
    const std::string g3 = addGroup(world, admin, "Tres", {g2});
    // Both baselines are taken after the chain of three groups is stored, so a refused save that
    // leaves even one link or group behind shows up as a difference.
    const int links = countRows(a.MainDatabase(), "USER_GROUPS_LINKS");
    const int groupsInMemory = a.Security().GroupCount();
    const std::string cycle =
        "Un Grupo de Usuarios no puede pertenecer a si mismo, ni a traves de otros grupos.";
    struct Case {
        const char* what;
        std::string group;
        std::string description;
        std::vector<std::string> parents;
        std::vector<std::array<std::string, 2>> members;
        bool refused;
    };
    // Each save sends the group's whole lists, as the client does.
    const Case cases[] = {
        {"itself as a parent", g1, "Uno", {g1}, {{g2, "G"}}, true},
        {"itself as a member", g2, "Dos", {g1}, {{g3, "G"}, {g2, "G"}}, true},
        {"two groups", g1, "Uno", {g2}, {{g2, "G"}}, true},
        {"three groups", g1, "Uno", {g3}, {{g2, "G"}}, true},
        {"three groups, as a member", g3, "Tres", {g2}, {{g1, "G"}}, true},
        {"a diamond is no cycle", g1, "Uno", {}, {{g2, "G"}, {g3, "G"}}, false},
    };
    // In "three groups", g1 is put under g3. The stored links already place g3 under g2 and g2
    // under g1, so the ring closes through the g3-g2 link, which the request does not contain. The
    // diamond only gives g3 a second way up to g1. It has to stay last: it is accepted and changes
    // the stored links, while the refused cases compare against the count taken before the loop.
    for (const Case& c : cases) {
        auto reply = runRequest(
            world, admin,
            saveGroup("USER_GROUPS_UPDATE", c.group, c.description, c.parents, c.members));
        if (!c.refused) {
            EXPECT_EQ(reply.Code, 1) << c.what << " " << reply.GetAsString("ERROR_MSG");
            continue;
        }
        EXPECT_EQ(reply.Code, 4) << c.what;
        EXPECT_NE(reply.GetAsString("ERROR_MSG").find(cycle), std::string::npos) << c.what;
        EXPECT_EQ(countRows(a.MainDatabase(), "USER_GROUPS_LINKS"), links) << c.what;
    }
    // None of the updates, accepted or refused, may add a group to the list in memory.
    EXPECT_EQ(a.Security().GroupCount(), groupsInMemory);
    // A new group can close a cycle as well.
    auto reply =
        runRequest(world, admin, saveGroup("USER_GROUPS_ADD", "", "Cuatro", {g3}, {{g1, "G"}}));
    // The new group would sit under g3 and above g1, while g3 is already below g1, so its two
    // links together close the ring although neither does so alone.
    EXPECT_EQ(reply.Code, 4);
    EXPECT_EQ(a.Security().GroupCount(), groupsInMemory);
}

TEST(UserGroups, ANewGroupJoinsTheListAndItsLoggedInMembersAtOnce) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    const std::string vera = addUser(world, admin, "VERA", "Clave55");
    TestSession session = world.connect(nullptr);
    ASSERT_EQ(runRequest(world, session, login("VERA", "Clave55")).Code, 1);
    // This is the object the session itself holds, so the later GroupCount checks see changes made
    // to the logged-in user without a new login.
    auto user = std::dynamic_pointer_cast<server::core::TSecurityUser>(session.session->User());
    ASSERT_NE(user, nullptr);
    // Starting from zero groups proves that the one found later comes from the add below.
    ASSERT_EQ(user->GroupCount(), 0);

    std::vector<protocol::TClientServerMessage> pushes;
    auto reply = runRequest(
        world, admin, saveGroup("USER_GROUPS_ADD", "", "Recepcion", {}, {{vera, "U"}}), &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string group = reply.GetAsString("UUID");
    ASSERT_NE(a.Security().FindGroup(group), nullptr);
    ASSERT_EQ(user->GroupCount(), 1);
    EXPECT_EQ(user->Group(0)->GroupKey(), group);
    EXPECT_EQ(waitForRightsPushes(session, 1).size(), 1u);

    // The group push: its row, links and the keys whose lists changed.
    protocol::TClientServerMessage* push = nullptr;
    // Other messages may be collected too, so the group push is picked by its "Server" name. The
    // pointer refers into the vector, which must not grow while push is in use.
    for (auto& m : pushes)
        if (m.GetAsString("Server") == "USER_GROUPS_ADD") push = &m;
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(push->GetAsString("MY_DESCRIPTION"), "Recepcion");
    // The save had one user as member and no parents: the first stream carries that user's key
    // ended by CR LF, and the second carries the word NULL instead of being empty.
    EXPECT_EQ(push->Stream(0).view(), vera + "\r\n");
    EXPECT_EQ(push->Stream(1).view(), "NULL\r\n");
    EXPECT_EQ(push->Dataset(0).rowCount(), 1u);
    EXPECT_EQ(push->Dataset(2).rowCount(), 1u);

    auto links =
        runRequest(world, admin, command("GROUPS_GROUP_LINKS", {{"USER_GROUP_UUID", group}}));
    ASSERT_EQ(links.Code, 1);
    // The reply keeps the layout of the save request: parents in dataset 0, members in dataset 1.
    EXPECT_EQ(links.Dataset(0).rowCount(), 0u);
    EXPECT_EQ(links.Dataset(1).rowCount(), 1u);

    // Deleted: the group leaves the list and the member loses it.
    ASSERT_EQ(runRequest(world, admin, command("USER_GROUPS_DELETE", {{"UUID", group}})).Code, 1);
    EXPECT_EQ(a.Security().FindGroup(group), nullptr);
    EXPECT_EQ(user->GroupCount(), 0);
}

TEST(UserGroups, AFailedAddLeavesTheSecurityCachesAsTheyWere) {
    AccountsWorld world;
    auto& a = world.addCompany(kCompanyA);
    // The row must exist before loadSecurity runs. Its status 'D' marks a deleted group, whose
    // description still counts as taken when the add below reuses it.
    exec(a,
         "INSERT INTO USER_GROUPS (UUID, DESCRIPTION, STATUS) VALUES ('GRP_OLD', 'Viejos', 'D')");
    loadSecurity(a);
    TestSession admin = world.connect(&a);
    const std::string nina = addUser(world, admin, "NINA", "Clave55");
    TestSession session = world.connect(nullptr);
    ASSERT_EQ(runRequest(world, session, login("NINA", "Clave55")).Code, 1);
    auto user = std::dynamic_pointer_cast<server::core::TSecurityUser>(session.session->User());
    const int groups = a.Security().GroupCount();
    // Counted after the login, so that the frames of the login itself are not mistaken for a push
    // caused by the failed add.
    const size_t frames = session.connection->frameCount();

    // The description of a deleted group is taken.
    auto reply =
        runRequest(world, admin, saveGroup("USER_GROUPS_ADD", "", "Viejos", {}, {{nina, "U"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_NE(
        reply.GetAsString("ERROR_MSG").find("Ya existe un Grupo de Usuarios con esa descripcion."),
        std::string::npos);
    EXPECT_EQ(a.Security().GroupCount(), groups);
    EXPECT_EQ(user->GroupCount(), 0);
    EXPECT_EQ(session.connection->frameCount(), frames);
    // The member link sent with the refused group must not remain in the database either.
    EXPECT_EQ(
        queryValue(a.MainDatabase(),
                   "SELECT COUNT(*) FROM USER_GROUPS_LINKS WHERE CHILD_UUID = '" + nina + "'"),
        "0");
}

}  // namespace
}  // namespace server::accounts
