#pragma once
// Scheduled tasks: the rows of SYSTEM_CRON_TASKS as the engine's cron list
// holds them, and what becomes of a task after it fired.
//
// A task fires when its NEXT_RUN has come: its stored request runs without
// session (queued as a job, or, with TASK_PRIORITY "N", at once in a
// detached worker). By REPETITION_KIND: "P" (periodic) moves NEXT_RUN by
// its step; "S" (once per server run) leaves memory, its row stays;
// anything else is a one-off whose row is deleted. RUN_ON_START "A" fires
// while loading, "S" fires while loading when NEXT_RUN has passed.
//
// Several processes may serve one company's table (a company on a
// Firebird server). Each firing is claimed in the table before the request
// runs, in a transaction of its own committed first: a periodic task's
// NEXT_RUN moves on, a one-off task's row is deleted, each only while the
// row is still due, so one transaction wins the firing and the others
// (which then read the moved time, or find no row) skip it. A crash after
// the claim loses that one firing rather than running it twice. The claim
// reads the row anew: a task deleted or changed anywhere fires as the
// table holds it, or not at all. The list is read again from the table
// every refresh of the engine (and at once after this process's own
// SYSTEM_CRON_* commands), so added tasks reach every process without a
// restart. Firings that belong to one process's run are not claimed: a
// "S" task runs once in every process's run, and RUN_ON_START "A" fires
// at every start of every process (a one-off task still fires once: its
// deletion is its claim).
//
// The step is YEARS .. MILLISECONDS counted from 1 January 1900 (one month
// is 31 days, two 59, a year 365); all zero means one hour; a negative
// field counts as zero.
// Threads: as cron_task.h says; the policy's own record is guarded by its
// lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "protocol/date_time.h"
#include "server/core/engine/cron_task.h"

namespace server::db {
class DbTransaction;
}

namespace server::core {

struct CronStep {
    int32_t Years = 0, Months = 0, Days = 0, Hours = 0, Minutes = 0, Seconds = 0, Milliseconds = 0;
};

// The step as milliseconds.
int64_t cronStepMilliseconds(const CronStep& step);

class TScheduledTask final : public TCronTask {
  public:
    char RepetitionKind = 'N';  // 'N' one-off, 'S' once per run, 'P' periodic
    char RunOnStart = 'N';      // 'A' at every start, 'S' at start when due, 'N' not
    bool FromProgrammedTime = false;
    CronStep Step;
};

// NEXT_RUN after a firing at firedAt.
protocol::DateTime nextRunAfter(const TScheduledTask& task, protocol::DateTime firedAt,
                                protocol::DateTime now);

// Reads every row of SYSTEM_CRON_TASKS ordered by NEXT_RUN; FireOnLoad is
// decided with `now`. Rows whose request cannot be read are skipped.
std::vector<std::unique_ptr<TCronTask>> readScheduledTasks(server::db::DbTransaction& transaction,
                                                           TCompanyStructure& company,
                                                           protocol::DateTime now);

class ScheduledTaskPolicy final : public CronTaskPolicy {
  public:
    // store: the company whose SYSTEM_CRON_TASKS the engine's list mirrors
    // (read again at every refresh); none: the list is never read again.
    explicit ScheduledTaskPolicy(TCompanyStructure* store = nullptr) : m_store(store) {}

    CronClaim claim(TCronTask& task, protocol::DateTime now, CronOccasion occasion,
                    TProcessManager& engine) override;
    CronAfterFire afterFire(TCronTask& task, protocol::DateTime firedAt,
                            TProcessManager& engine) override;
    std::optional<std::vector<std::unique_ptr<TCronTask>>> storedTasks(
        protocol::DateTime now) override;
    // The store's own tasks only: another company's (a node link's
    // auto-connect task) live in the list alone.
    bool storeHolds(const TCompanyStructure& company) const override { return &company == m_store; }

  private:
    TCompanyStructure* const m_store;
    bool RanThisRun(const std::string& uuid) const;
    // Records that the "S" task fired in this run; false when it had.
    bool MarkRanThisRun(const std::string& uuid);
    // The "S" tasks that fired in this run: their rows stay, they do not.
    mutable std::mutex m_ranMutex;
    std::set<std::string> m_ranThisRun;  // guarded by m_ranMutex
};

}  // namespace server::core
