// An article group's matrix over real TCP sessions: values ticked, changed,
// unticked and ticked again, the group listed, searched and deleted, and
// the other session told of each save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/retail/article_group_requests.h"
#include "tests/server/staff/staff_tcp_world.h"

namespace server::retail {
namespace {

using namespace std::chrono_literals;
using server::staff::testing::call;
using server::staff::testing::connectClient;
using server::staff::testing::request;
using server::staff::testing::StaffTcpWorld;
using namespace testing;

// Barcode, cost and price are the same for each save, so the saves differ only in name and ticks;
// the price count further down relies on 12.5 and 30. An empty uuid stands for a new group.
protocol::TClientServerMessage groupSave(const std::string& name, const std::string& uuid,
                                         const std::string& description,
                                         const std::vector<Tick>& ticks) {
    protocol::TClientServerMessage message = request(name);
    fillGroupRequest(message, uuid, description, "500", 12.5, 30, ticks);
    return message;
}

// The steps build on each other: each save starts from the rows left by the one before, and the
// key returned by the first save is used to the end. The first session makes the changes and the
// second one reads them, so what is seen does not come from the session that saved.
TEST(ArticleGroupsOverTcp, MatrixValuesAddedChangedDroppedAndTickedAgain) {
    StaffTcpWorld world;
    const std::string db = world.company().MainDatabase();
    // The sizes must be in the catalogue before the first matrix is asked for, since its rows come
    // from them.
    server::core::testing::execAll(db, kSizeRows);
    auto first = connectClient(world);
    auto second = connectClient(world);
    ASSERT_TRUE(first && second);
    for (auto* c : {first.get(), second.get()}) {
        auto reply = call(*c, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "kotar"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }
    // Asks for the matrix on the second session. With the modes used here, 1 goes with an empty
    // key for a new group, 2 gives the unticked sizes too, and 0 gives only the ticked ones.
    auto matrix = [&](const std::string& group, int mode) {
        auto detail =
            request("ITEMS_GROUPS_DETAIL_INFO", {{"KIND_UUID", kShirtKind}, {"ITEM_UUID", group}});
        detail.SetAsInteger("CO_MODE", mode);
        auto reply = call(*second, std::move(detail));
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        return matrixText(reply.Dataset(0));
    };
    // Reads the members straight from the database, past the server's replies, so dropped ones
    // show up too. Each row is size, item status, member status, description and reorder point:
    // "SIZE-M:D:D:Remera M:2" is a dropped M with reorder point 2.
    auto members = [&](const std::string& group) {
        return server::core::testing::queryRows(
            db,
            "SELECT TRIM(B.SIZE_UUID) || ':' || A.STATUS || ':' || B.STATUS || ':' || "
            "A.DESCRIPTION || ':' || A.REQUEST_POINT FROM ART_ITEMS A JOIN NIBROK_ITEMS B ON "
            "B.UUID = A.UUID WHERE B.GROUP_UUID = '" +
                group + "' ORDER BY 1");
    };

    // A new group: S and M ticked; the other session sees its row.
    EXPECT_EQ(matrix("", 1), (std::vector<std::string>{"L:F", "M:F", "S:F"}));
    auto reply = call(*first, groupSave("ITEMS_GROUPS_ADD", "", "Remera",
                                        {{"S", true, "2"}, {"M", true, "2"}, {"L", false}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The server chose this key; the later requests name the group by it.
    const std::string group = reply.GetAsString("UUID");
    // The second session sent nothing for this message: the save made by the first one causes it,
    // and it carries the new group's single row.
    auto push = second->receive(10s);
    ASSERT_TRUE(push.has_value());
    EXPECT_EQ(push->GetAsString("Server"), "ITEMS_GROUPS_ADD");
    ASSERT_EQ(push->Dataset(0).rowCount(), 1u);
    push->Dataset(0).first();
    EXPECT_EQ(push->Dataset(0).asString(push->Dataset(0).fieldIndex("DESCRIPTION")), "Remera");
    EXPECT_EQ(matrix(group, 2), (std::vector<std::string>{"L:F", "M:T", "S:T"}));
    // Kept to compare after M is dropped and ticked again. The query filters by size alone, which
    // is enough because this is the only group with an M.
    const std::string memberM = server::core::testing::queryValue(
        db, "SELECT TRIM(UUID) FROM NIBROK_ITEMS WHERE SIZE_UUID = 'SIZE-M'");

    // Renamed, S's reorder point changed, M dropped, L added.
    reply = call(*first, groupSave("ITEMS_GROUPS_MODIFY", group, "Remera Lisa",
                                   {{"S", true, "5"}, {"M", false}, {"L", true, "1"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    push = second->receive(10s);
    ASSERT_TRUE(push.has_value());
    EXPECT_EQ(push->GetAsString("Server"), "ITEMS_GROUPS_MODIFY");
    // Dropping a size does not delete its rows: M goes to status D in both tables and keeps its
    // old name and reorder point, while S and L take the new name.
    EXPECT_EQ(members(group),
              (std::vector<std::string>{"SIZE-L:A:A:Remera Lisa L:1", "SIZE-M:D:D:Remera M:2",
                                        "SIZE-S:A:A:Remera Lisa S:5"}));
    // M is missing here rather than shown as unticked, because mode 0 leaves out sizes that are
    // not members.
    EXPECT_EQ(matrix(group, 0), (std::vector<std::string>{"L:T", "S:T"}));

    // M ticked again: its member comes back under the same key.
    reply = call(*first, groupSave("ITEMS_GROUPS_MODIFY", group, "Remera Lisa",
                                   {{"S", true, "5"}, {"M", true, "3"}, {"L", true, "1"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The returning M is active in both tables and takes the group's current name and the reorder
    // point 3 from this save, not its old values.
    EXPECT_EQ(members(group),
              (std::vector<std::string>{"SIZE-L:A:A:Remera Lisa L:1", "SIZE-M:A:A:Remera Lisa M:3",
                                        "SIZE-S:A:A:Remera Lisa S:5"}));
    EXPECT_EQ(server::core::testing::queryValue(
                  db, "SELECT TRIM(UUID) FROM NIBROK_ITEMS WHERE SIZE_UUID = 'SIZE-M'"),
              memberM);
    // One price for each of S, M and L. A second price of 30 added when M came back would make
    // this 4.
    EXPECT_EQ(server::core::testing::queryValue(
                  db,
                  "SELECT COUNT(*) FROM ART_PRICES WHERE PRICE = 30 AND ITEM_UUID IN (SELECT "
                  "UUID FROM NIBROK_ITEMS WHERE COST = 12.5)"),
              "3");

    // Listed through a guarded condition, found by a prefix of its name.
    reply = call(*second,
                 request("ITEMS_GROUPS_INFO",
                         {{"KIND_UUID", kShirtKind}, {"WHERE", "A.DESCRIPTION LIKE 'Remera%'"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
    // The lower-case text has to find "Remera Lisa", so the search ignores case.
    reply = call(*second, request("ITEMS_GROUPS_SEARCH",
                                  {{"KIND_UUID", kShirtKind}, {"FIND_TEXT", "remera l"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsString("FIND_UUID"), group);

    // Deleted with every member; no longer listed nor found.
    reply =
        call(*first, request("ITEMS_GROUPS_DELETE", {{"KIND_UUID", kShirtKind}, {"UUID", group}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Deleting also only changes the status: the names and reorder points stay as they were last
    // saved.
    EXPECT_EQ(members(group),
              (std::vector<std::string>{"SIZE-L:D:D:Remera Lisa L:1", "SIZE-M:D:D:Remera Lisa M:3",
                                        "SIZE-S:D:D:Remera Lisa S:5"}));
    // An empty list is still a success with code 1 and no rows, whereas the search below answers a
    // miss with its own code, 13.
    reply = call(*second, request("ITEMS_GROUPS_INFO", {{"KIND_UUID", kShirtKind}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 0u);
    reply = call(*second, request("ITEMS_GROUPS_SEARCH",
                                  {{"KIND_UUID", kShirtKind}, {"FIND_TEXT", "remera"}}));
    EXPECT_EQ(reply.Code, 13);
}

}  // namespace
}  // namespace server::retail
