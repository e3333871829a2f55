#pragma once
// Scheduled tasks: the rows of SYSTEM_CRON_TASKS as the engine's cron list
// holds them, and what becomes of a task after it fired.
//
// A task fires when its NEXT_RUN has come: its stored request runs without
// session (queued as a job, or, with TASK_PRIORITY "N", at once in a
// detached worker). Then by REPETITION_KIND: "S" leaves memory (the row
// stays); "P" moves NEXT_RUN by its step and stores it (SYSTEM_CRON_UPDATE
// in a detached worker); anything else is a one-off that leaves memory and
// has its row deleted (SYSTEM_CRON_DELETE). RUN_ON_START "A" fires while
// loading, "S" fires while loading when NEXT_RUN has passed.
//
// The step is YEARS .. MILLISECONDS counted from 1 January 1900 (one month
// is 31 days, two 59, a year 365); all zero means one hour; a negative
// field counts as zero.
// Threads: tasks are touched under the engine's cron lock only.

#include <cstdint>
#include <memory>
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
    CronAfterFire afterFire(TCronTask& task, protocol::DateTime firedAt,
                            TProcessManager& engine) override;
};

}  // namespace server::core
