#pragma once
// Scheduled tasks as the request engine holds them: a stored request that
// the engine runs by itself when its time has come. The engine keeps the
// cron list, fires every task whose NextRun is not later than its clock's
// now, and asks the task policy what becomes of a task that fired.
// Reading SYSTEM_CRON_TASKS, the repetition rules (one-off, once per run,
// periodic) and the row updates belong to the scheduled-task unit, which
// fills the fields below and installs its CronTaskPolicy.
// Ownership: the cron list owns its tasks. Threads: a task is touched only
// under the cron list's lock (the engine's scheduler thread, or the thread
// that loads, adds or removes tasks).

#include <memory>
#include <string>

#include "protocol/client_server_message.h"
#include "protocol/date_time.h"

namespace server::core {

class TCompanyStructure;
class TProcessManager;

class TCronTask {
  public:
    virtual ~TCronTask() = default;

    std::string UUID;
    std::string Description;
    protocol::DateTime NextRun;  // due when not later than the engine's now
    // Fired while loading (decided by the loader from RUN_ON_START).
    bool FireOnLoad = false;
    // TASK_PRIORITY other than "N": queued as a job and counted against the
    // worker limit; "N": run at once in a detached worker.
    bool Queued = true;
    // The company the request runs against (the company whose table holds
    // the task); required.
    TCompanyStructure* Company = nullptr;
    protocol::TClientServerMessage Request;
};

// What becomes of a task after it fired.
enum class CronAfterFire { Keep, Remove };

class CronTaskPolicy {
  public:
    virtual ~CronTaskPolicy() = default;
    // Called under the cron list's lock after the task's request was handed
    // to the engine. Answers Remove, or Keep after moving task.NextRun past
    // firedAt (a kept task still due fires again in the next pass). May run
    // requests through the engine (ExecuteDetached, AddTaskJob); must not
    // add or remove cron tasks. Exceptions are logged and the task is kept.
    virtual CronAfterFire afterFire(TCronTask& task, protocol::DateTime firedAt,
                                    TProcessManager& engine) = 0;
};

}  // namespace server::core
