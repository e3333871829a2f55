// The scheduled tasks' table objects: a task added with its stored request,
// modified with and without a new request, its next run moved (0 clears
// it) and deleted; a task whose request stream is missing is refused.
#include <gtest/gtest.h>

#include <string>

#include "tests/server/core/system/system_world.h"

namespace server::core {
namespace {

using protocol::DateTime;
using testing::queryRows;
using testing::queryValue;

// Builds the request a task stores: a message whose Server field is the command, serialised to
// bytes. The name stays readable in those bytes, which is what lets storedCommand's result be
// searched for it.
protocol::ByteStream serialised(const std::string& command) {
    protocol::TClientServerMessage message;
    message.SetAsString("Server", command);
    protocol::ByteStream image;
    message.Serialize(image, 0);
    return image;
}

// Gives an empty string when T1 has no row, so a search for a command in the result fails instead
// of matching. The cast to OCTETS reads the bytes as they are, with no character set conversion.
std::string storedCommand(const std::string& database) {
    // The stored request's bytes hold its command name.
    auto rows = queryRows(database,
                          "SELECT CAST(PROGRAM_MESSAGE AS VARCHAR(4000) CHARACTER SET OCTETS) FROM "
                          "SYSTEM_CRON_TASKS WHERE UUID = 'T1'");
    return rows.empty() ? std::string() : rows[0];
}

// Each step works on the row T1 left by the one before, so the order matters and the ASSERTs stop
// the test at the first step that fails.
TEST(SystemCronTasks, AddModifyMoveAndDeleteATask) {
    testing::SystemObjectsWorld world;
    const std::string db = world.company->MainDatabase();
    auto add = world.request("SYSTEM_CRON_ADD");
    add.SetAsString("UUID", "T1");
    add.SetAsString("DESCRIPTION", "Copia nocturna");
    add.SetAsString("REPETITION_KIND", "P");
    add.SetAsString("RUN_ON_START", "N");
    add.SetAsString("TASK_PRIORITY", "");
    add.SetAsDateTime("NEXT_RUN", DateTime::fromDate(2026, 3, 1));
    add.SetAsInteger("HOURS", 24);
    add.SetAsInteger("WEEK_DAYS", 62);
    // PROGRAM_MESSAGE carries the number of the stream that holds the request, here 1, not the
    // request itself.
    add.Stream(1) = serialised("SYSTEM_BACKUP");
    add.SetAsInteger("PROGRAM_MESSAGE", 1);
    auto reply = world.run(std::move(add));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // The empty TASK_PRIORITY and the START_TIME that was not sent are both expected as NULL.
    // Without COALESCE a single NULL would make the whole joined text NULL.
    EXPECT_EQ(queryValue(db,
                         "SELECT DESCRIPTION || '|' || HOURS || '|' || WEEK_DAYS || '|' || "
                         "COALESCE(TASK_PRIORITY, 'null') || '|' || "
                         "COALESCE(CAST(START_TIME AS VARCHAR(30)), 'null') FROM "
                         "SYSTEM_CRON_TASKS WHERE UUID = 'T1'"),
              "Copia nocturna|24|62|null|null");
    EXPECT_NE(storedCommand(db).find("SYSTEM_BACKUP"), std::string::npos);

    // Modified without CHANGE_PROGRAM_MESSAGE: the stored request stays.
    auto modify = [&](bool changeMessage) {
        auto r = world.request("SYSTEM_CRON_MODIDY");
        r.SetAsString("UUID", "T1");
        r.SetAsString("DESCRIPTION", "Copia diaria");
        r.SetAsInteger("HOURS", 12);
        // The new request travels in both calls, so only CHANGE_PROGRAM_MESSAGE decides whether it
        // replaces the stored one.
        r.Stream(0) = serialised("SYSCONFIG_ALL");
        r.SetAsInteger("PROGRAM_MESSAGE", 0);
        r.SetAsBoolean("CHANGE_PROGRAM_MESSAGE", changeMessage);
        return world.run(std::move(r)).Code;
    };
    ASSERT_EQ(modify(false), 1);
    EXPECT_NE(storedCommand(db).find("SYSTEM_BACKUP"), std::string::npos);
    ASSERT_EQ(modify(true), 1);
    EXPECT_NE(storedCommand(db).find("SYSCONFIG_ALL"), std::string::npos);
    EXPECT_EQ(queryValue(db, "SELECT DESCRIPTION || '|' || HOURS FROM SYSTEM_CRON_TASKS"),
              "Copia diaria|12");

    // Moving and deleting name the task by TASK_UUID, while adding and modifying use UUID.
    auto move = world.request("SYSTEM_CRON_UPDATE");
    move.SetAsString("TASK_UUID", "T1");
    move.SetAsDateTime("NEXT_RUN", DateTime::fromDate(2026, 4, 2));
    ASSERT_EQ(world.run(std::move(move)).Code, 1);
    // The date reads day first: 2 April 2026 gives 02/04/2026.
    EXPECT_EQ(queryValue(db, "SELECT CAST(NEXT_RUN AS DATE) FROM SYSTEM_CRON_TASKS"), "02/04/2026");
    move = world.request("SYSTEM_CRON_UPDATE");
    move.SetAsString("TASK_UUID", "T1");
    // A default DateTime is the zero that clears the next run. The column held 2 April until now,
    // so the NULL read below comes from this request.
    move.SetAsDateTime("NEXT_RUN", DateTime());
    ASSERT_EQ(world.run(std::move(move)).Code, 1);
    EXPECT_EQ(queryValue(db,
                         "SELECT COALESCE(CAST(NEXT_RUN AS VARCHAR(30)), 'null') FROM "
                         "SYSTEM_CRON_TASKS"),
              "null");

    auto remove = world.request("SYSTEM_CRON_DELETE");
    remove.SetAsString("TASK_UUID", "T1");
    ASSERT_EQ(world.run(std::move(remove)).Code, 1);
    EXPECT_EQ(testing::countRows(db, "SYSTEM_CRON_TASKS"), 0);
}

TEST(SystemCronTasks, ATaskWithoutItsRequestStreamIsRefused) {
    testing::SystemObjectsWorld world;
    for (int index : {-1, 0, 3}) {
        auto add = world.request("SYSTEM_CRON_ADD");
        add.SetAsString("UUID", "T" + std::to_string(index + 5));
        add.SetAsInteger("PROGRAM_MESSAGE", index);
        // The pass with index 0 sends 2 instead, so the numbers tried are -1, 2 and 3, and none of
        // them is the filled stream 1.
        if (index == 0) add.SetAsInteger("PROGRAM_MESSAGE", 2);
        add.Stream(1) = serialised("SYSCONFIG_ALL");
        // A failure prints the loop's index, so a 0 there means the request that sent 2.
        EXPECT_EQ(world.run(std::move(add)).Code, 4) << index;
    }
    // One count after the loop covers the three refusals, since they share one world: none may
    // leave a row.
    EXPECT_EQ(testing::countRows(world.company->MainDatabase(), "SYSTEM_CRON_TASKS"), 0);
}

}  // namespace
}  // namespace server::core
