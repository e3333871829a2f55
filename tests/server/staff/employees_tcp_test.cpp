// Employees over real TCP sessions: a save with its lists and photo from one
// client reaches the other logged-in client as a push after its commit.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/server/staff/employee_test_support.h"
#include "tests/server/staff/staff_tcp_world.h"

namespace server::staff {
namespace {

using namespace std::chrono_literals;
using testing::call;
using testing::request;

// The next push named `command`, skipping others; none within the deadline
// gives nothing.
std::optional<protocol::TClientServerMessage> pushOf(server::app::testing::FrameClient& c,
                                                     const std::string& command) {
    for (int i = 0; i < 10; ++i) {
        auto m = c.receive(10s);
        if (!m) return std::nullopt;
        if (m->Code == 0 && m->GetAsString("Server") == command) return m;
    }
    return std::nullopt;
}

TEST(EmployeesOverTcp, ASaveReachesTheOtherSessionAfterItsCommit) {
    testing::StaffTcpWorld world;
    auto first = testing::connectClient(world);
    auto second = testing::connectClient(world);
    for (auto* c : {first.get(), second.get()}) {
        auto reply = call(*c, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "kotar"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }

    auto add = testing::employeeRequest("Ana", 77, testing::at(2025, 1, 1),
                                        testing::at(2030, 12, 31), {{"CODE", "T-1"}});
    testing::addStringTable(add.Dataset(0), testing::kPhoneColumns, {});
    add.SetAsInteger("EMPLOYEE_IMAGE", 0);
    add.Stream(0).write(std::string("\x89PNG photo", 10));
    auto reply = call(*first, std::move(add));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string ana = reply.GetAsString("UUID");

    auto push = pushOf(*second, "EMPLOYEES_ADD");
    ASSERT_TRUE(push.has_value());
    protocol::MemTable& row = push->Dataset(0);
    ASSERT_EQ(row.rowCount(), 1u);
    row.first();
    EXPECT_EQ(row.asString(row.fieldIndex("UUID")), ana);
    EXPECT_EQ(row.asInteger(row.fieldIndex("CARD_NUMBER")), 77);
    EXPECT_EQ(server::core::testing::queryValue(
                  world.company().MainDatabase(),
                  "SELECT OCTET_LENGTH(EMPLOYEE_IMAGE) FROM EMPLOYEES WHERE UUID = '" + ana + "'"),
              "10");

    // A refused save pushes nothing: the next push is the group's.
    reply = call(*first, testing::employeeRequest("Eva", 77, testing::at(2025, 1, 1),
                                                  testing::at(2030, 12, 31)));
    EXPECT_EQ(reply.Code, 4);
    auto group = request("EMPLOYEE_GROUPS_ADD", {{"DESCRIPTION", "Todos"}});
    testing::addStringTable(group.Dataset(0), {"UUID", "EMPLOYEE_UUID"}, {{"", ana}});
    ASSERT_EQ(call(*first, std::move(group)).Code, 1);
    push = second->receive(10s);
    ASSERT_TRUE(push.has_value());
    EXPECT_EQ(push->GetAsString("Server"), "EMPLOYEE_GROUPS_ADD");
}

}  // namespace
}  // namespace server::staff
