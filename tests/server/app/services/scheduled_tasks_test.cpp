// Scheduled tasks: the step, the next run, and tasks read from
// SYSTEM_CRON_TASKS fired by the engine at their times (injected clock).

#include "server/app/services/scheduled_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "server/core/engine/scheduled_tasks.h"
#include "server/core/system/system_commands.h"
#include "tests/server/core/testing/core_world.h"
#include "tests/server/core/testing/test_server_objects.h"

namespace server::app {
namespace {

using protocol::DateTime;
using server::core::CronStep;
using server::core::cronStepMilliseconds;
using server::core::nextRunAfter;
using server::core::ScheduledTaskPolicy;
using server::core::TScheduledTask;
using namespace std::chrono_literals;

constexpr int64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;

TEST(ScheduledTasks, StepOfTheFields) {
    struct Case {
        CronStep step;
        int64_t expected;
    } cases[] = {
        {{}, kHour},
        {{.Seconds = 90}, kMinute + 30 * kSecond},
        {{.Hours = 24}, kDay},
        {{.Days = 1}, kDay},
        {{.Months = 1}, 31 * kDay},
        {{.Months = 2}, 59 * kDay},
        {{.Months = 12}, 365 * kDay},
        {{.Years = 1}, 365 * kDay},
        {{.Days = 31}, 31 * kDay},
        {{.Minutes = 61, .Milliseconds = 5}, kHour + kMinute + 5},
        {{.Days = -3, .Hours = 2}, 2 * kHour},
        {{.Hours = -1}, kHour},  // every field zero once negatives count as 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cronStepMilliseconds(c.step), c.expected)
            << c.step.Years << "y " << c.step.Months << "m " << c.step.Days << "d " << c.step.Hours
            << "h " << c.step.Minutes << "n " << c.step.Seconds << "s";
    }
}

TEST(ScheduledTasks, NextRunFromProgrammedTimeOrFromFiring) {
    const DateTime base = DateTime::fromDate(2026, 1, 1);
    TScheduledTask task;
    task.Step.Hours = 1;
    task.NextRun = base;
    // Three and a half steps behind: four steps forward, phase kept.
    DateTime now = DateTime::fromMilliseconds(base.milliseconds() + 3 * kHour + 30 * kMinute);
    task.FromProgrammedTime = true;
    EXPECT_EQ(nextRunAfter(task, now, now).milliseconds(), base.milliseconds() + 4 * kHour);
    // Fired exactly on time: one step on, never the same instant again.
    EXPECT_EQ(nextRunAfter(task, base, base).milliseconds(), base.milliseconds() + kHour);
    task.FromProgrammedTime = false;
    EXPECT_EQ(nextRunAfter(task, now, now).milliseconds(), now.milliseconds() + kHour);
}

// The clock of one or more runtimes, moved by the test.
struct TestClock {
    DateTime now() {
        std::lock_guard<std::mutex> lock(mutex);
        return value;
    }
    std::mutex mutex;
    DateTime value = DateTime::fromDate(2026, 3, 1);
};

// A runtime with the core's test commands and a clock the test moves.
class CronWorld {
  public:
    CronWorld() : CronWorld(std::make_shared<TestClock>(), nullptr) {}
    // A second process serving the company of `other`: an engine and a
    // structure of the company of its own on the same files, the same clock.
    explicit CronWorld(CronWorld& other) : CronWorld(other.m_clock, other.m_company) {}

    void setNow(DateTime now) {
        {
            std::lock_guard<std::mutex> lock(m_clock->mutex);
            m_clock->value = now;
        }
        m_world.engine().WakeScheduler();
    }
    void addTask(const std::string& uuid, DateTime nextRun, const std::string& runOnStart,
                 const std::string& repetition, const std::string& priority, int hours,
                 const std::string& rowName, int seconds = 0) {
        protocol::TClientServerMessage request;
        request.SetAsString("Server", "TEST_WRITE");
        request.SetAsString("NAME", rowName);
        protocol::ByteStream image;
        request.Serialize(image, 0);
        auto tx = m_company->MainPool().GetTransaction();
        server::db::TInterfaseDataset q(
            *tx,
            "INSERT INTO SYSTEM_CRON_TASKS (UUID, DESCRIPTION, NEXT_RUN, RUN_ON_START, "
            "REPETITION_KIND, REPROGRAM_FROM, TASK_PRIORITY, YEARS, MONTHS, DAYS, HOURS, MINUTES, "
            "SECONDS, MILLISECONDS, PROGRAM_MESSAGE) VALUES (:UUID, 'tarea', :NEXT_RUN, :RS, :RK, "
            "'P', :PR, 0, 0, 0, :H, 0, :S, 0, :MSG)");
        q.SetParamByNameAsString("UUID", uuid);
        q.SetParamByNameAsDateTime("NEXT_RUN", nextRun);
        q.SetParamByNameAsString("RS", runOnStart);
        q.SetParamByNameAsString("RK", repetition);
        q.SetParamByNameAsString("PR", priority);
        q.SetParamByNameAsInteger("H", hours);
        q.SetParamByNameAsInteger("S", seconds);
        q.SetParamByNameFromStream("MSG", image);
        q.ExecSQL();
        tx->commit();
        m_company->MainPool().ReleaseTransaction(std::move(tx));
    }
    // The start's step: the first company's tasks into the engine.
    void load() {
        std::vector<std::string> errors;
        loadScheduledTasks(m_world.engine(), m_world.companies(),
                           [&errors](const std::string& text) { errors.push_back(text); });
        EXPECT_EQ(errors, std::vector<std::string>{});
    }
    int rowsNamed(const std::string& name) {
        return static_cast<int>(
            server::core::testing::queryRows(
                m_company->MainDatabase(), "SELECT UUID FROM TEST_ROWS WHERE NAME = '" + name + "'")
                .size());
    }
    // Waits until the rows named so reach the count.
    bool waitRows(const std::string& name, int count, std::chrono::milliseconds timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (rowsNamed(name) >= count) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // The task rows as UUID|NEXT_RUN (yyyy-mm-dd hh:mm), in UUID order.
    std::vector<std::string> taskRows() {
        return server::core::testing::queryRows(
            m_company->MainDatabase(),
            "SELECT TRIM(UUID) || '|' || COALESCE(SUBSTRING(CAST(NEXT_RUN AS VARCHAR(30)) FROM 1 "
            "FOR "
            "16), 'null') FROM SYSTEM_CRON_TASKS ORDER BY UUID");
    }
    // Waits until the task rows are those given.
    bool waitTaskRows(const std::vector<std::string>& rows,
                      std::chrono::milliseconds timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (taskRows() == rows) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    server::core::TProcessManager& engine() { return m_world.engine(); }
    server::core::TCompanyStructure& company() { return *m_company; }
    // Waits until the engine holds that many tasks.
    bool waitTaskCount(size_t count, std::chrono::milliseconds timeout = 10s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (engine().CronTaskCount() == count) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

  private:
    CronWorld(std::shared_ptr<TestClock> clock, const server::core::TCompanyStructure* sharedWith)
        : m_clock(std::move(clock)), m_world(options(m_clock)) {
        m_company =
            sharedWith ? &m_world.companies().Add(server::core::testing::makeCompanyOn(*sharedWith))
                       : &m_world.addCompany();
        m_world.engine().SetCronTaskPolicy(std::make_unique<ScheduledTaskPolicy>());
        m_world.registry().registerUnit(server::core::systemCommands());
    }
    static server::core::testing::WorldOptions options(const std::shared_ptr<TestClock>& clock) {
        server::core::testing::WorldOptions s;
        s.workerLimit = 4;
        s.journal = false;
        s.engine.clock = [clock] { return clock->now(); };
        s.engine.schedulerMaxSleep = 50ms;
        s.engine.cronRefreshInterval = 200ms;
        s.engine.cronClaimRetry = 100ms;
        return s;
    }

    std::shared_ptr<TestClock> m_clock;
    server::core::testing::CoreWorld m_world;
    server::core::TCompanyStructure* m_company = nullptr;
};

TEST(ScheduledTasks, LoadedTasksFireAtTheirTimes) {
    CronWorld world;
    const DateTime start = DateTime::fromDate(2026, 3, 1);
    const DateTime later = DateTime::fromMilliseconds(start.milliseconds() + 2 * kHour);
    world.addTask("T_ONCE", later, "N", "N", "Q", 0, "once");
    world.addTask("T_PERIODIC", later, "N", "P", "N", 1, "periodic");
    world.addTask("T_ON_START", later, "A", "S", "Q", 0, "at_start");
    world.addTask("T_NOT_YET", later, "S", "S", "Q", 0, "not_yet");
    world.load();

    // Only the task that runs at every start fired while loading.
    ASSERT_TRUE(world.waitRows("at_start", 1));
    EXPECT_EQ(world.engine().CronTaskCount(), 3u);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(world.rowsNamed("once"), 0);
    EXPECT_EQ(world.rowsNamed("not_yet"), 0);

    // Their time comes: each fires once; the one-off and the once-per-run
    // leave the list, the periodic one stays with its next run an hour on.
    world.setNow(later);
    ASSERT_TRUE(world.waitRows("once", 1));
    ASSERT_TRUE(world.waitRows("periodic", 1));
    ASSERT_TRUE(world.waitRows("not_yet", 1));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(world.engine().CronTaskCount(), 1u);
    EXPECT_EQ(world.rowsNamed("periodic"), 1);

    world.setNow(DateTime::fromMilliseconds(later.milliseconds() + kHour));
    ASSERT_TRUE(world.waitRows("periodic", 2));
    EXPECT_EQ(world.rowsNamed("once"), 1);
    EXPECT_EQ(world.rowsNamed("at_start"), 1);
}

// Once a task ran, the engine's own requests store what it decided: a
// periodic task's next run moves on, a one-off task leaves the table.
TEST(ScheduledTasks, FiredTasksMoveTheirNextRunOrLeaveTheTable) {
    CronWorld world;
    const DateTime start = DateTime::fromDate(2026, 3, 1);
    const DateTime later = DateTime::fromMilliseconds(start.milliseconds() + 2 * kHour);
    world.addTask("T_ONCE", later, "N", "N", "Q", 0, "once");
    world.addTask("T_PERIODIC", later, "N", "P", "N", 1, "periodic");
    world.load();
    const std::vector<std::string> before = world.taskRows();
    ASSERT_EQ(before.size(), 2u);
    world.setNow(later);
    ASSERT_TRUE(world.waitRows("once", 1));
    ASSERT_TRUE(world.waitRows("periodic", 1));
    const std::string expected =
        "T_PERIODIC|" + before[1].substr(before[1].find('|') + 1, 11) + "03:00";
    EXPECT_TRUE(world.waitTaskRows({expected})) << ::testing::PrintToString(world.taskRows());
}

// Two processes serving one company's table (two engines, each with a
// structure of the company of its own on the same file, one clock): each
// firing is claimed in the table, so a periodic task both hold runs once a
// period whichever wins; a task deleted through one stops in both, and a
// task added to the table reaches both and runs once.
TEST(ScheduledTasks, TwoProcessesFireEachPeriodOnceAndFollowTheTable) {
    CronWorld a;
    CronWorld b(a);
    const DateTime start = DateTime::fromDate(2026, 3, 1);
    auto at = [&start](int64_t seconds) {
        return DateTime::fromMilliseconds(start.milliseconds() + seconds * kSecond);
    };
    a.addTask("T_PERIODIC", at(20), "N", "P", "Q", 0, "periodic", 20);
    a.load();
    b.load();
    ASSERT_EQ(a.engine().CronTaskCount(), 1u);
    ASSERT_EQ(b.engine().CronTaskCount(), 1u);

    constexpr int kPeriods = 5;
    for (int period = 1; period <= kPeriods; ++period) {
        a.setNow(at(20 * period));
        b.engine().WakeScheduler();
        ASSERT_TRUE(a.waitRows("periodic", period)) << period;
        std::this_thread::sleep_for(300ms);  // room for a second firing
        EXPECT_EQ(a.rowsNamed("periodic"), period) << "period " << period;
    }

    // Deleted through the second process: neither fires it again.
    protocol::TClientServerMessage remove;
    remove.SetAsString("Server", "SYSTEM_CRON_DELETE");
    remove.SetAsString("TASK_UUID", "T_PERIODIC");
    ASSERT_TRUE(b.engine().ExecuteSync(remove, nullptr, b.company()));
    a.setNow(at(20 * (kPeriods + 1)));
    b.engine().WakeScheduler();
    EXPECT_TRUE(a.waitTaskCount(0));
    EXPECT_TRUE(b.waitTaskCount(0));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(a.rowsNamed("periodic"), kPeriods);

    // Added to the table by neither engine (another process, free SQL):
    // both take it up, one runs it.
    a.addTask("T_ADDED", at(20 * (kPeriods + 2)), "N", "N", "Q", 0, "added");
    EXPECT_TRUE(a.waitTaskCount(1));
    EXPECT_TRUE(b.waitTaskCount(1));
    a.setNow(at(20 * (kPeriods + 2)));
    b.engine().WakeScheduler();
    ASSERT_TRUE(a.waitRows("added", 1));
    EXPECT_TRUE(a.waitTaskCount(0));
    EXPECT_TRUE(b.waitTaskCount(0));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(a.rowsNamed("added"), 1);
}

TEST(ScheduledTasks, TasksThatCannotBeReadAreReportedAndTheStartGoesOn) {
    server::core::testing::CoreWorld world;
    world.companies().Add(server::core::testing::makeUnreachableCompany(world.folder(), "X"));
    std::vector<std::string> errors;
    loadScheduledTasks(world.engine(), world.companies(),
                       [&errors](const std::string& text) { errors.push_back(text); });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("No se pudieron cargar las tareas programadas: ", 0), 0u)
        << errors[0];
    EXPECT_EQ(world.engine().CronTaskCount(), 0u);
}

}  // namespace
}  // namespace server::app
