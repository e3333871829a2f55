// The punch store as the terminals and the client meet it over a running
// server: a terminal's punch (ExecuteSync for the terminal's company)
// reaches a logged-in client's live monitor as a push, a repeated one does
// not, and the client lists, exports and imports punches over TCP.
#include <gtest/gtest.h>

#include <string>

#include "server/core/db/statement_cache.h"
#include "tests/server/staff/punch_test_support.h"
#include "tests/server/staff/staff_tcp_world.h"

namespace server::staff {
namespace {

using namespace std::chrono_literals;
using namespace testing;

TEST(PunchesOverTcp, TerminalPunchReachesTheMonitorOnce) {
    StaffTcpWorld world;
    auto office = connectClient(world);
    auto monitor = connectClient(world);
    for (auto* c : {office.get(), monitor.get()}) {
        auto reply = call(*c, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "kotar"}}));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }
    auto& engine = world.program->runtime().engine();
    auto punch = terminalPunch(4321, at(2024, 4, 2, 7, 59, 58), 1, "TCP-PUNCH-00000000001");
    protocol::TClientServerMessage reply;
    ASSERT_TRUE(engine.ExecuteSync(punch, &reply, world.company()));
    auto push = monitor->receive(10s);
    ASSERT_TRUE(push.has_value());
    EXPECT_EQ(push->Code, 0);
    EXPECT_EQ(push->GetAsString("Server"), "EMPLOYEE_ACCESSES_ADD");
    EXPECT_EQ(push->GetAsString("UUID"), "TCP-PUNCH-00000000001");
    EXPECT_EQ(push->GetAsString("REAL_ACCESS"), "T");
    ASSERT_EQ(push->DatasetCount(), 1);
    EXPECT_EQ(push->Dataset(0).rowCount(), 1u);

    // Delivered again: answered as stored, no push; the next push the
    // monitor sees is the office's own punch.
    auto again = terminalPunch(4321, at(2024, 4, 2, 7, 59, 58), 1);
    ASSERT_TRUE(engine.ExecuteSync(again, &reply, world.company()));
    auto typed = request("EMPLOYEE_ACCESSES_ADD", {{"REAL_ACCESS", "F"}});
    typed.SetAsInteger("CARD_NUMBER", 4321);
    typed.SetAsDate("ACCESS_DATETIME_DATE", at(2024, 4, 2));
    typed.SetAsDateTime("ACCESS_DATETIME_TIME",
                        protocol::DateTime::fromMilliseconds(16 * 3'600'000));
    reply = call(*office, std::move(typed));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    push = monitor->receive(10s);
    ASSERT_TRUE(push.has_value());
    EXPECT_EQ(push->GetAsString("UUID"), reply.GetAsString("UUID"));
    EXPECT_EQ(push->GetAsString("REAL_ACCESS"), "F");

    reply = call(*office, request("EMPLOYEE_ACCESSES_INFO", {{"WHERE", "A.CARD_NUMBER = 4321"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.Dataset(0).rowCount(), 2u);

    // Export the day and import it back: both punches are there already.
    auto exportRequest = request("EMPLOYEE_ACCESSES_EXPORT", {{"EXPORT_MASK_UUID", "DEFAULT"}});
    exportRequest.SetAsDate("EXPORT_START_DATE", at(2024, 4, 2));
    exportRequest.SetAsDate("EXPORT_END_DATE", at(2024, 4, 2));
    reply = call(*office, std::move(exportRequest));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    ASSERT_EQ(reply.StreamCount(), 1);
    const std::string lines(reply.Stream(0).view());
    EXPECT_EQ(lines.substr(0, 34), "20240402;075958;04321;001;T;\"TCP-P");
    auto importRequest = request("EMPLOYEE_ACCESSES_IMPORT", {{"EXPORT_MASK_UUID", "DEFAULT"}});
    importRequest.Stream(0).write(lines);
    reply = call(*office, std::move(importRequest));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_EQ(reply.GetAsInteger("TOTAL_ITEMS"), 0);
    EXPECT_EQ(reply.GetAsInteger("TOTAL_IGNORED"), 2);
}

// Without a folder of its own the server keeps export files in "Export" of
// its data folder.
// A punch's statements (its key, the punch, its read-back, its journal rows
// and the removal of the last punch's outbox row) are prepared once per
// attachment and kept: with one attachment for each database, the punches
// after the first two prepare nothing, and every one is stored.
TEST(PunchesOverTcp, PunchesAfterTheFirstPrepareNothingMore) {
    StaffTcpWorld world(8, 2, true, {}, [](server::app::ProgramOptions& options) {
        options.companies.poolConnections = 1;
    });
    auto& engine = world.program->runtime().engine();
    auto& company = world.company();
    const auto prepared = [&] {
        uint64_t misses = 0;
        for (auto* pool : {&company.MainPool(), &company.LogPool()}) {
            auto transaction = pool->GetTransaction();
            misses += transaction->statementCache()->misses();
        }
        return misses;
    };
    int stored = 0;
    const auto punch = [&](int n) {
        auto request = terminalPunch(7000 + n % 3, at(2024, 5, 6, 8, 0, n));
        protocol::TClientServerMessage reply;
        ASSERT_TRUE(engine.ExecuteSync(request, &reply, company));
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        ++stored;
    };
    for (int n = 0; n < 2; ++n) punch(n);
    const uint64_t before = prepared();
    EXPECT_GT(before, 0u);
    for (int n = 2; n < 22; ++n) punch(n);
    EXPECT_EQ(prepared(), before);
    EXPECT_EQ(server::core::testing::countRows(company.MainDatabase(), "EMPLOYEE_ACCESSES"),
              stored);
}

TEST(PunchesOverTcp, ContextCarriesTheExportFolder) {
    StaffTcpWorld world;
    EXPECT_EQ(world.program->runtime().context().exportFolder, world.folder.path() / "Export");
}

}  // namespace
}  // namespace server::staff
