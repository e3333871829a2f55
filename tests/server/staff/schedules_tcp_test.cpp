// Schedules and holidays over real TCP sessions: a write of one logged-in
// client reaches another as a push after its commit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/server/staff/staff_tcp_world.h"

namespace server::staff {
namespace {

using namespace std::chrono_literals;
using server::app::testing::FrameClient;
using testing::call;
using testing::request;

// The next push the client receives; code -100 when none came in time.
protocol::TClientServerMessage nextPush(FrameClient& c) {
    // The wait is bounded: at most ten messages, each waited for up to 10 seconds. Messages with a
    // code other than 0 are taken and dropped, so a reply the caller still needs must be read with
    // call() first.
    for (int i = 0; i < 10; ++i) {
        auto m = c.receive(10s);
        if (!m) break;
        if (m->Code == 0) return std::move(*m);
    }
    protocol::TClientServerMessage none;
    none.Code = -100;
    return none;
}

// The order of reads matters on the watcher: call() throws away pushes that arrive before its
// reply, so each push is taken with nextPush() before the watcher sends its next request.
TEST(SchedulesOverTcp, WritesReachASecondSessionAsPushes) {
    testing::StaffTcpWorld world;
    auto writer = testing::connectClient(world);
    auto watcher = testing::connectClient(world);
    ASSERT_TRUE(writer && watcher);
    // Both sessions log in as the same user, so the pushes checked below reach another session of
    // the writer's own user.
    for (FrameClient* c : {writer.get(), watcher.get()}) {
        auto reply = call(*c, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "kotar"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }

    // A weekly kind with Sunday's night band, as the client sends it.
    auto add = request("TIPO_HORARIO_ADD",
                       {{"DESCRIPTION", "Noche"}, {"KIND", "1"}, {"DURATION_IN_DAYS", "5"}});
    // The three fields take indexes 0, 1 and 2 in the order they are added, and the setters below
    // rely on that order.
    protocol::MemTable& bands = add.Dataset(0);
    bands.addFieldDef({"DAY_NUMBER", protocol::FieldType::Integer});
    bands.addFieldDef({"START", protocol::FieldType::Time});
    bands.addFieldDef({"DURATION", protocol::FieldType::Time});
    bands.open();
    bands.append();
    // Day 7 is Sunday; the band read back further down must carry the day name "Domingo".
    bands.setInteger(0, 7);
    // 22 hours of 3,600,000 ms each, so the band starts at 22:00. With the 4 hours of the next
    // line it runs past midnight, to 02:00 of the next day.
    bands.setDateTime(1, protocol::DateTime::fromMilliseconds(22 * 3'600'000));
    bands.setDateTime(2, protocol::DateTime::fromMilliseconds(4 * 3'600'000));
    auto reply = call(*writer, std::move(add));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    const std::string kind = reply.GetAsString("UUID");

    auto push = nextPush(*watcher);
    ASSERT_EQ(push.Code, 0);
    EXPECT_EQ(push.GetAsString("Server"), "TIPO_HORARIO_ADD");
    ASSERT_EQ(push.DatasetCount(), 1);
    protocol::MemTable& pushed = push.Dataset(0);
    ASSERT_EQ(pushed.rowCount(), 1u);
    pushed.first();
    EXPECT_EQ(pushed.asString(pushed.fieldIndex("UUID")), kind);
    // The request asked for 5 days, yet the pushed row says 7: for this weekly kind the server
    // sets the length itself, and the push shows the stored value.
    EXPECT_EQ(pushed.asInteger(pushed.fieldIndex("DURATION_IN_DAYS")), 7);

    reply = call(*watcher, request("TIPO_HORARIO_FRANJAS", {{"HOUR_KIND_UUID", kind}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    ASSERT_EQ(reply.Dataset(0).rowCount(), 1u);
    reply.Dataset(0).first();
    EXPECT_EQ(reply.Dataset(0).asString(reply.Dataset(0).fieldIndex("DAY_NAME")), "Domingo");

    // The generation of a year is announced by name.
    reply = call(*writer, request("HOLIDAYS_ADD", {{"DESCRIPTION", "Navidad"},
                                                   {"REFERENCE_DAY", "25"},
                                                   {"REFERENCE_MONTH", "12"},
                                                   {"MOVILITY_RULE", "F"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Taken before the next write, because nextPush() returns the oldest waiting push and the
    // later check would otherwise read this one.
    EXPECT_EQ(nextPush(*watcher).GetAsString("Server"), "HOLIDAYS_ADD");
    auto create = request("HOLIDAYS_CREATE");
    // Set apart from request(), whose field list holds only texts.
    create.SetAsInteger("YEAR", 2025);
    reply = call(*writer, std::move(create));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(nextPush(*watcher).GetAsString("Server"), "HOLIDAYS_CREATE");
    reply = call(*watcher, request("HOLIDAYS_YEAR_INFO",
                                   {{"WHERE", "EXTRACT(YEAR FROM A.DAY_DATE) = 2025"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // One definition, 25 December, gives one dated holiday in 2025.
    EXPECT_EQ(reply.Dataset(0).rowCount(), 1u);
}

}  // namespace
}  // namespace server::staff
