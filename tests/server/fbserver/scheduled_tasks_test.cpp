// Scheduled tasks of a company served by two Server processes on the
// Firebird server: a periodic task that both processes hold fires once per
// period (one row a period, never two in one firing), and a task deleted
// through one process stops in both without a restart.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/date_time.h"
#include "tests/server/fbserver/firebird_server_company.h"

namespace server::app::testing {
namespace {

constexpr const char* kTaskRow = "Fila de la tarea";
constexpr int kPeriodSeconds = 2;
// How long after its delete a task may still fire in the other process.
constexpr auto kStopsWithin = std::chrono::seconds(10);

class TwoProcessTasks : public FirebirdServerCompany {
  protected:
    // The instants (ms) at which the task's rows were stored, in order.
    std::vector<int64_t> taskRowTimes() const {
        auto rows = server::core::testing::queryRows(
            m_server.params(m_companyFolder / "BASE.fdb"),
            "SELECT DATEDIFF(MILLISECOND FROM TIMESTAMP '2000-01-01 00:00' TO CHANGE_TIMESTAMP) "
            "FROM PHONE_KINDS WHERE DESCRIPTION = '" +
                std::string(kTaskRow) + "' ORDER BY CHANGE_TIMESTAMP");
        std::vector<int64_t> times;
        for (const std::string& row : rows) times.push_back(std::stoll(row));
        return times;
    }
    // Waits (bounded) until the task has stored at least `count` rows.
    bool waitTaskRows(size_t count, std::chrono::seconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (taskRowTimes().size() >= count) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }
};

TEST_F(TwoProcessTasks, APeriodicTaskFiresOncePerPeriodAndADeletedOneStopsInBoth) {
    Node a, b;
    ASSERT_NO_FATAL_FAILURE(startServing(a));
    // The task is in the table before the second process starts: both
    // hold it from their start.
    const auto first = protocol::DateTime::fromMilliseconds(
        protocol::DateTime::now().milliseconds() + 2 * kPeriodSeconds * 1000);
    auto added =
        Call(*a.client, PeriodicTask("TAREA_DOS_PROCESOS", first, kTaskRow, kPeriodSeconds));
    ASSERT_EQ(added.Code, 1) << added.GetAsString("ERROR_MSG");
    ASSERT_NO_FATAL_FAILURE(startServing(b));

    // Six periods with both processes running.
    constexpr size_t kFirings = 6;
    ASSERT_TRUE(waitTaskRows(kFirings, std::chrono::seconds(6 * kPeriodSeconds + 30)))
        << "the task stored " << taskRowTimes().size() << " rows";
    const std::vector<int64_t> times = taskRowTimes();
    int doubled = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        // One firing a period: rows of two firings of one instant would lie
        // milliseconds apart.
        if (times[i] - times[i - 1] < kPeriodSeconds * 1000 / 2) ++doubled;
    }
    EXPECT_EQ(doubled, 0) << times.size() << " rows";

    // Deleted through the second process: no process fires it again.
    auto remove = Request("SYSTEM_CRON_DELETE", 41);
    remove.SetAsString("TASK_UUID", "TAREA_DOS_PROCESOS");
    ASSERT_EQ(Call(*b.client, remove).Code, 1);
    // The other process hears of the delete by the database's event, a
    // little later (longer on a loaded machine), and a firing may be on its
    // way meanwhile: within the deadline the rows stop, that is, three
    // periods pass without a new one.
    const auto deleted = std::chrono::steady_clock::now();
    size_t afterDelete = taskRowTimes().size();
    bool stopped = false;
    while (!stopped && std::chrono::steady_clock::now() - deleted < kStopsWithin) {
        std::this_thread::sleep_for(std::chrono::seconds(3 * kPeriodSeconds));
        const size_t now = taskRowTimes().size();
        stopped = now == afterDelete;
        afterDelete = now;
    }
    EXPECT_TRUE(stopped) << "the task still fired "
                         << std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - deleted)
                                .count()
                         << " ms after its delete";
    EXPECT_EQ(queryMain("SELECT COUNT(*) FROM SYSTEM_CRON_TASKS WHERE UUID = 'TAREA_DOS_PROCESOS'"),
              "0");
    stopServing(a);
    stopServing(b);
}

}  // namespace
}  // namespace server::app::testing
