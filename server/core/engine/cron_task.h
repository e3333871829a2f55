#pragma once
// Scheduled tasks as the request engine holds them: a stored request that
// the engine runs by itself when its time has come. The engine keeps the
// cron list, fires every task whose NextRun is not later than its clock's
// now, and asks the task policy whether a due task fires here and now
// (several processes may serve one company's tasks: the policy claims each
// firing where they all see it) and what becomes of a task that fired.
// Reading SYSTEM_CRON_TASKS, the repetition rules (one-off, once per run,
// periodic), the claims and the row updates belong to the scheduled-task
// unit, which fills the fields below and installs its CronTaskPolicy.
// Ownership: the cron list owns its tasks. Threads: a task in the list is
// touched only under the cron list's lock; one out of it (being loaded, or
// claimed and fired by the scheduler's thread) only by the thread that
// holds it. The policy is called without that lock, from the scheduler's
// thread and the thread that loads tasks, possibly at once.

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Whether a task fires now: Fire; Skip, not now (another process fired it,
// or its stored time moved: the policy sets NextRun to when it is to be
// looked at again; one not later than now is moved on by the engine's
// EngineSettings::cronClaimRetry, so a task that cannot be claimed is
// never tried in a loop); Drop, it is gone from the store and leaves the
// list without firing.
enum class CronClaim { Fire, Skip, Drop };

// Why a task is about to fire: its time has come, or the list was just
// loaded at start and the task is marked FireOnLoad.
enum class CronOccasion { Due, Start };

class CronTaskPolicy {
  public:
    virtual ~CronTaskPolicy() = default;
    // Called before a task fires, without the cron list's lock. A policy whose
    // tasks live in a store shared by several processes claims the firing
    // there (one process wins it, the others Skip) and brings the task up
    // to date with the store. Every wait inside has a deadline. Exceptions
    // are logged and count as Skip. The default fires.
    virtual CronClaim claim(TCronTask& task, protocol::DateTime now, CronOccasion occasion,
                            TProcessManager& engine);
    // Called after the task's request was handed to the engine, without the
    // cron list's lock. Answers Remove, or Keep after moving task.NextRun past
    // firedAt (a kept task still due fires again in the next pass). May run
    // requests through the engine (ExecuteDetached, AddTaskJob); must not
    // add or remove cron tasks. Exceptions are logged and the task is kept.
    virtual CronAfterFire afterFire(TCronTask& task, protocol::DateTime firedAt,
                                    TProcessManager& engine) = 0;
    // The tasks as the store holds them now, read by the scheduler every
    // EngineSettings::cronRefreshInterval and when RefreshCronTasks asks:
    // the cron list becomes this list (FireOnLoad is not looked at). None:
    // the list stays as it is (no store, or it could not be read). Called
    // without the cron list's lock; every wait inside has a deadline.
    virtual std::optional<std::vector<std::unique_ptr<TCronTask>>> storedTasks(
        protocol::DateTime now);
    // Whether storedTasks lists the tasks of `company`. A refresh keeps the
    // tasks of the other companies as they are in the list (added to it by
    // AddCronTask, as a node link's auto-connect task): the store never
    // lists them. The default: the store holds every company's.
    virtual bool storeHolds(const TCompanyStructure& company) const;
};

}  // namespace server::core
