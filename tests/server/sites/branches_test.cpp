// Branches and branch groups: a new branch under a new key or its replayed
// identity, the node this server takes (only a live node, written to the
// settings), and the member rewrite of a group.
#include "server/sites/branches.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "server/sites/branch_groups.h"
#include "tests/server/sites/sites_test_world.h"
#include "tests/server/staff/replay_support.h"

namespace server::sites {
namespace {

using namespace testing;

// Two companies stand for two servers. A request without CHANGE_SESSION is run at the first, and
// the journaled form of that same request is then replayed at the second, so the two ways of
// choosing a key are checked on one branch.
TEST(Branches, AddKeepsAReplayedIdentityAndGivesANewRequestANewKey) {
    SitesWorld world;
    auto& company = world.addCompany({"A", "Norte", "NODE-A", "BRANCH-A", 8});
    TestSession admin = world.connect(&company);

    // The sent UUID is there to be ignored: with no CHANGE_SESSION in the request, the reply must
    // carry a different key.
    auto fresh = command("BRANCHES_ADD", {{"UUID", "SENT-KEY"}, {"NAME", "Sucursal Sur"}});
    fresh.SetAsInteger("BRANCH_NUMBER", 7);
    fresh.SetAsString("RESPONSIBLE", "Ana");
    std::vector<protocol::TClientServerMessage> pushes;
    // The pushes are collected along with the reply, and the last one is expected to hold exactly
    // one row, the new branch with the values just sent.
    auto reply = runRequest(world, admin, std::move(fresh), &pushes);
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string key = reply.GetAsString("UUID");
    EXPECT_NE(key, "SENT-KEY");
    ASSERT_FALSE(pushes.empty());
    EXPECT_EQ(column(pushes.back(), "NAME"), std::vector<std::string>{"Sucursal Sur"});
    EXPECT_EQ(column(pushes.back(), "RESPONSIBLE"), std::vector<std::string>{"Ana"});

    // A replay (CHANGE_SESSION given) stores the sent key and stamps.
    auto& other = world.addCompany({"B", "Sur", "NODE-B", "BRANCH-B", 8});
    // Must be read before the second branch is added below, since it takes the company's latest
    // journal entry.
    auto journaled = server::staff::testing::lastJournaled(company);
    const std::string session = journaled.GetAsString("CHANGE_SESSION");
    ASSERT_FALSE(session.empty());
    ASSERT_TRUE(server::staff::testing::replayInto(world, other, journaled));
    // Looking the row up by the first company's key checks the kept identity, and joining two
    // columns checks the stamp and the live status in one comparison: a session S1 has to give
    // S1/A.
    EXPECT_EQ(
        valueOf(other.MainDatabase(),
                "SELECT CHANGE_SESSION || '/' || STATUS FROM BRANCHES WHERE UUID = '" + key + "'"),
        session + "/A");
    // A second branch here.
    reply = runRequest(world, admin, command("BRANCHES_ADD", {{"NAME", "Sucursal Este"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string east = reply.GetAsString("UUID");

    auto list = runRequest(world, admin, command("BRANCHES_INFO"));
    // Both rows come from the two adds. BRANCH-A, named when the company was set up, has no row in
    // this test.
    EXPECT_EQ(column(list, "UUID").size(), 2u);
    // A deleted branch can be deleted again; its person stays.
    for (int i = 0; i < 2; ++i) {
        reply = runRequest(world, admin, command("BRANCHES_DELETE", {{"UUID", key}}));
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }
    list = runRequest(world, admin, command("BRANCHES_INFO"));
    EXPECT_EQ(column(list, "UUID"), std::vector<std::string>{east});
    // The person row shares the branch's UUID, so the same key finds it after the branch has left
    // the list.
    EXPECT_EQ(countRows(company.MainDatabase(), "PERSONS WHERE UUID = '" + key + "'"), 1);
}

// The cases share one world and run in order, because the settings written by one decide the
// answer to the next.
TEST(Branches, SetNodeTakesOnlyALiveNodeAndWritesTheSettings) {
    SitesWorld world;
    auto& company = world.addCompany({"A", "Norte", "NODE-A", "BRANCH-A", 8});
    addBranchRow(company, "BRANCH-A", "Casa central");
    addNodeRow(company, "NODE-LIVE", "BRANCH-A", "Nodo Central", 1);
    // The last argument is the row's status. This node exists but is deleted, and it must get the
    // same answer as a key that was never there.
    addNodeRow(company, "NODE-GONE", "BRANCH-A", "Nodo Viejo", 0, "D");
    TestSession admin = world.connect(&company);

    struct Case {
        const char* uuid;
        int code;
        const char* text;  // ERROR_MSG, or the start of RESULT_MSG
    };
    // NODE-LIVE comes twice on purpose: the first request stores it and gets code 1, the second
    // finds it already stored and gets code 4. Swapping or dropping rows changes what the later
    // ones prove.
    const Case cases[] = {
        {"", 4, "No hay ningun nodo local para establecer."},
        {"NO-SUCH-NODE", 4, "No existe ningun nodo activo con esa clave."},
        {"NODE-GONE", 4, "No existe ningun nodo activo con esa clave."},
        {"NODE-LIVE", 1, "El nodo 'Nodo Central' se ha establecido como actual.\r"},
        {"NODE-LIVE", 4, "Esta nodo ya esta establecido como local."},
    };
    for (const Case& c : cases) {
        auto reply = runRequest(world, admin, command("BRANCHES_SET_NODE", {{"UUID", c.uuid}}));
        EXPECT_EQ(reply.Code, c.code) << c.uuid;
        const std::string text =
            c.code == 1 ? reply.GetAsString("RESULT_MSG") : reply.GetAsString("ERROR_MSG");
        // A substring match, so the reply may hold more text around the expected part.
        EXPECT_NE(text.find(c.text), std::string::npos) << c.uuid << ": " << text;
    }
    const std::string key(platform::kProductSettingsKey);
    EXPECT_EQ(world.settings().readString(key, "NODE_UUID").value_or(""), "NODE-LIVE");
    // Five requests, one write: the four refusals, including the repeated node, must not touch the
    // store.
    EXPECT_EQ(world.settings().writeCount(), 1);

    // A store that cannot be written leaves the value as it was.
    addNodeRow(company, "NODE-OTHER", "BRANCH-A", "Nodo Otro", 0);
    // NODE-OTHER is live and not the current node, so the request passes the earlier checks and
    // fails only at the write.
    world.settings().failWrites(std::make_error_code(std::errc::read_only_file_system));
    auto reply = runRequest(world, admin, command("BRANCHES_SET_NODE", {{"UUID", "NODE-OTHER"}}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_NE(reply.GetAsString("ERROR_MSG").find("Error al intentar escribir el registro"),
              std::string::npos);
    // An empty error code lets writes succeed again.
    world.settings().failWrites({});
    EXPECT_EQ(world.settings().readString(key, "NODE_UUID").value_or(""), "NODE-LIVE");
}

// Builds an add or update request for a group, with its members as rows of dataset 0. The
// parameter hides the helper of the same name, hence the qualified call inside.
protocol::TClientServerMessage groupRequest(
    const std::string& command, const std::string& uuid,
    const std::vector<std::pair<std::string, std::string>>& members) {
    auto request = testing::command(command, {{"UUID", uuid}, {"DESCRIPTION", "Zona Norte"}});
    protocol::MemTable rows;
    // The order of the definitions fixes the column indexes used below: 0 is the member's own key,
    // 1 its branch.
    rows.addFieldDef({"UUID", protocol::FieldType::String, 22});
    rows.addFieldDef({"BRANCH_UUID", protocol::FieldType::String, 22});
    rows.open();
    // An empty member list still sends the dataset, with its columns and no rows.
    for (const auto& [key, branch] : members) {
        rows.append();
        rows.setString(0, key);
        rows.setString(1, branch);
    }
    request.CopyDataset(0, rows, true);
    return request;
}

TEST(BranchGroups, UpdateRewritesTheMembersKeepingThoseStillListed) {
    SitesWorld world;
    auto& company = world.addCompany({"A", "Norte", "NODE-A", "BRANCH-A", 8});
    // Only this company gets the three branches. The replay into the second company has to succeed
    // without them.
    for (const char* b : {"BR-A", "BR-B", "BR-C"})
        addBranchRow(company, b, std::string("Suc ") + b);
    TestSession admin = world.connect(&company);

    // One member comes without a key and one with M-C, so a single request covers both a key made
    // by the server and a key kept as sent.
    auto reply = runRequest(
        world, admin, groupRequest("BRANCHES_GROUPS_ADD", "", {{"", "BR-A"}, {"M-C", "BR-C"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string group = reply.GetAsString("UUID");
    ASSERT_FALSE(group.empty());
    const std::string memberA =
        valueOf(company.MainDatabase(),
                "SELECT UUID FROM BRANCHES_GROUPS_DETAIL WHERE BRANCH_UUID = 'BR-A'");
    ASSERT_FALSE(memberA.empty());
    // The new member's key was written into the journaled request, so a
    // replay elsewhere makes the same member rows.
    auto& other = world.addCompany({"B", "Sur", "NODE-B", "BRANCH-B", 8});
    // Taken before the update below, so that the entry replayed is the add.
    auto journaled = server::staff::testing::lastJournaled(company);
    ASSERT_TRUE(server::staff::testing::replayInto(world, other, journaled));
    EXPECT_EQ(valueOf(other.MainDatabase(),
                      "SELECT UUID FROM BRANCHES_GROUPS_DETAIL WHERE BRANCH_UUID = 'BR-A'"),
              memberA);
    EXPECT_EQ(valueOf(other.MainDatabase(),
                      "SELECT UUID FROM BRANCHES_GROUPS_DETAIL WHERE BRANCH_UUID = 'BR-C'"),
              "M-C");

    // From {A, C} to {A, B}: A is listed under its existing key and keeps it, B enters as M-B, and
    // C is left out, so M-C must be gone from the list.
    reply = runRequest(
        world, admin,
        groupRequest("BRANCHES_GROUPS_UPDATE", group, {{memberA, "BR-A"}, {"M-B", "BR-B"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    auto members =
        runRequest(world, admin, command("BRANCHES_GROUPS_DETAIL_INFO", {{"UUID", group}}));
    auto keys = column(members, "UUID");
    // Both sides are sorted because memberA is a generated key, so its place relative to M-B is
    // not known beforehand.
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> expected{memberA, "M-B"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);

    // An unknown group cannot be changed.
    reply = runRequest(world, admin, groupRequest("BRANCHES_GROUPS_UPDATE", "NO-GROUP", {}));
    EXPECT_EQ(reply.Code, 4);
    EXPECT_NE(reply.GetAsString("ERROR_MSG").find("No se ha podido modificar la Sucursal."),
              std::string::npos)
        << reply.GetAsString("ERROR_MSG");
}

}  // namespace
}  // namespace server::sites
