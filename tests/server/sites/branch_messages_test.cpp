// Branch messages: what a central node sees and what a branch node sees,
// the unread notes of a branch, marking read, and the branch limit on
// writes.
#include "server/sites/branch_messages.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/server/sites/sites_test_world.h"
#include "tests/server/staff/replay_support.h"

namespace server::sites {
namespace {

using namespace testing;

protocol::TClientServerMessage note(const std::string& destination, const std::string& text) {
    auto request = command("BRANCHES_MESSAGES_ADD", {{"DESTINATION_UUID", destination}});
    request.Stream(0).write(text);
    request.SetAsInteger("TEXT", 0);
    return request;
}

std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

// Company N is the branch node BR-N, company C the central node BR-C; both
// companies' databases hold the same nodes, as two sites of one network do.
struct MessagesWorld {
    SitesWorld world;
    server::core::TCompanyStructure& north;
    server::core::TCompanyStructure& central;
    TestSession northUser;
    TestSession centralUser;
    MessagesWorld()
        : north(world.addCompany({"N", "Norte", "NODE-N", "BR-N", 8})),
          central(world.addCompany({"C", "Central", "NODE-C", "BR-C", 8})),
          northUser(world.connect(&north)),
          centralUser(world.connect(&central)) {
        for (auto* company : {&north, &central}) {
            addBranchRow(*company, "BR-N", "Sucursal Norte");
            addBranchRow(*company, "BR-S", "Sucursal Sur");
            addBranchRow(*company, "BR-C", "Casa Central");
            addNodeRow(*company, "NODE-N", "BR-N", "Nodo Norte", 0);
            addNodeRow(*company, "NODE-C", "BR-C", "Nodo Central", 1);
        }
    }
    std::string add(TestSession& who, const std::string& destination, const std::string& text) {
        auto reply = runRequest(world, who, note(destination, text));
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        return reply.GetAsString("UUID");
    }
};

TEST(BranchMessages, ACentralNodeSeesEveryNoteABranchNodeOnlyItsOwn) {
    MessagesWorld w;
    const std::string toSouth = w.add(w.centralUser, "BR-S", "para el sur");
    const std::string toNorth = w.add(w.centralUser, "BR-N", "para el norte");
    // The note's origin is the writer's branch, its text the stream.
    EXPECT_EQ(valueOf(w.central.MainDatabase(),
                      "SELECT ORIGIN_UUID FROM BRANCHES_MESSAGES WHERE UUID = '" + toNorth + "'"),
              "BR-C");
    // The north's copy arrives by replay, keeping origin and creation stamps.
    auto journaled = server::staff::testing::lastJournaled(w.central);
    ASSERT_TRUE(server::staff::testing::replayInto(w.world, w.north, journaled));
    EXPECT_EQ(valueOf(w.north.MainDatabase(),
                      "SELECT ORIGIN_UUID || '/' || CREATE_SESSION FROM BRANCHES_MESSAGES"),
              valueOf(w.central.MainDatabase(),
                      "SELECT ORIGIN_UUID || '/' || CREATE_SESSION FROM BRANCHES_MESSAGES "
                      "WHERE UUID = '" +
                          toNorth + "'"));

    auto all = runRequest(w.world, w.centralUser, command("BRANCHES_MESSAGES_INFO"));
    ASSERT_EQ(all.Code, 1) << all.GetAsString("ERROR_MSG");
    EXPECT_EQ(sorted(column(all, "UUID")), sorted({toSouth, toNorth}));
    EXPECT_EQ(sorted(column(all, "DESTINATION_NAME")), sorted({"Sucursal Sur", "Sucursal Norte"}));

    // The north node (in its own company) sees its note only, and the
    // central node's list narrowed by a guarded WHERE.
    const std::string mine = w.add(w.northUser, "BR-C", "desde el norte");
    auto own = runRequest(w.world, w.northUser, command("BRANCHES_MESSAGES_INFO"));
    EXPECT_EQ(sorted(column(own, "UUID")), sorted({toNorth, mine}));
    auto narrowed =
        runRequest(w.world, w.centralUser,
                   command("BRANCHES_MESSAGES_INFO", {{"WHERE", "A.DESTINATION_UUID = 'BR-S'"}}));
    EXPECT_EQ(column(narrowed, "UUID"), std::vector<std::string>{toSouth});

    // Unread notes addressed to the branch, until it marks them read.
    auto unread = runRequest(w.world, w.northUser, command("BRANCHES_MESSAGES_TO_READ_INFO"));
    EXPECT_EQ(column(unread, "UUID"), std::vector<std::string>{toNorth});
    auto read = runRequest(w.world, w.northUser,
                           command("BRANCHES_MESSAGES_MARK_READ", {{"UUID", toNorth}}));
    ASSERT_EQ(read.Code, 1) << read.GetAsString("ERROR_MSG");
    unread = runRequest(w.world, w.northUser, command("BRANCHES_MESSAGES_TO_READ_INFO"));
    EXPECT_TRUE(column(unread, "UUID").empty());

    auto none = runRequest(w.world, w.northUser,
                           command("BRANCHES_MESSAGES_MARK_READ", {{"UUID", "NO-SUCH-NOTE"}}));
    EXPECT_EQ(none.Code, 4);
    EXPECT_NE(none.GetAsString("ERROR_MSG").find("No se ha podido modificar el Mensaje."),
              std::string::npos);

    // Searches: the origin's name contains the text, within the scope.
    auto found = runRequest(w.world, w.northUser,
                            command("BRANCHES_MESSAGES_SEARCH", {{"FIND_TEXT", "casa"}}));
    ASSERT_EQ(found.Code, 1) << found.GetAsString("ERROR_MSG");
    EXPECT_EQ(column(found, "UUID"), std::vector<std::string>{toNorth});
    found = runRequest(w.world, w.centralUser,
                       command("BRANCHES_MESSAGES_SEARCH", {{"FIND_TEXT", "Sucursal Sur"}}));
    EXPECT_EQ(protocol::trimSpaces(found.GetAsString("FIND_UUID")), toSouth);
}

TEST(BranchMessages, ABranchNodeWritesOnlyTheNotesOfItsOwnBranch) {
    MessagesWorld w;
    // The central node writes a note between two other branches...
    const std::string between = w.add(w.centralUser, "BR-S", "interna");
    auto journaled = server::staff::testing::lastJournaled(w.central);
    ASSERT_TRUE(server::staff::testing::replayInto(w.world, w.north, journaled));
    // ...which the north node may neither change, delete nor mark read.
    for (const char* name :
         {"BRANCHES_MESSAGES_UPDATE", "BRANCHES_MESSAGES_DELETE", "BRANCHES_MESSAGES_MARK_READ"}) {
        auto request = command(name, {{"UUID", between}, {"DESTINATION_UUID", "BR-N"}});
        auto reply = runRequest(w.world, w.northUser, std::move(request));
        EXPECT_EQ(reply.Code, 4) << name;
    }
    EXPECT_EQ(countRows(w.north.MainDatabase(),
                        "BRANCHES_MESSAGES WHERE STATUS = 'A' AND READ_SESSION IS NULL AND "
                        "DESTINATION_UUID = 'BR-S'"),
              1);
    // The central node may.
    auto reply = runRequest(w.world, w.centralUser,
                            command("BRANCHES_MESSAGES_DELETE", {{"UUID", between}}));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
}

}  // namespace
}  // namespace server::sites
