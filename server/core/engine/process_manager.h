#pragma once
// TProcessManager: the request engine, the one place where requests wait
// and get a thread. It holds
//  - the job queue: requests of sessions, nodes and queued scheduled tasks,
//    and the logouts of sessions whose connection closed (AddLogoutJob),
//    bounded (EngineSettings::maxQueuedJobs: a request past the bound is
//    answered "busy" at once, never queued without limit; the bound is
//    shared among the companies by the rule the workers are, below, so one
//    company's waiting requests never fill the places another company's
//    need), and
//    started in arrival order by a pool of WorkerLimit() workers
//    (MaxProcesess of Conn.INI, default 20), all made when the engine
//    starts, each with the stack of engine_thread.h. The workers are
//    shared among the companies (worker_shares.h): a job whose company has
//    taken its share waits in the queue without a worker, in its company's
//    arrival order, while the jobs of other companies behind it start; so
//    requests that wait for one company's database never hold every
//    worker. An idle worker sleeps on a condition variable
//    of its own (it has no deadline: it waits for work, not for an outcome); an enqueue wakes the
//    worker that went idle last, whose stack, caches and heap are still warm from its last job
//    (waking them in turn would hand every request to the coldest of the twenty); a worker that
//    ends a job takes the next one at once;
//  - the inline road: a session's request for a command registered
//    CommandRun::Inline is run at once in the caller's thread (the
//    connection's I/O thread), without a job, when none of the session's
//    requests is queued or running: its reply then cannot overtake an
//    earlier one. A command registered CommandRun::InlineRead (a short
//    catalogue read) is answered there only from what its company keeps in
//    memory (catalogue_replies.h: its reply, or its reply to that WHERE);
//    nothing that may wait for a database runs in the thread that reads
//    other clients' requests, so a read whose reply is not kept (forgotten
//    by a write, never read, or with a key list of its own, SQL_UUID) takes
//    the queue like any other request, and waits in a worker of its
//    company's share. Neither road is taken while the company's rights
//    changed since they were read (the rights check reads them again);
//  - the login lane (login_lane.h): a session's request for a command
//    registered CommandRun::PasswordCheck waits there instead of in the
//    queue; a few of them run at once, taken before the queue's jobs, those
//    of addresses and accounts that logged in before first, then the
//    address that fails and asks least; each outcome is told to the lane.
//    One the lane turns away (for its rank, or its wait) is held back:
//    stripped to its RequestID, it is answered busy by the scheduler's
//    thread once its delay has passed;
//  - ExecuteSync: a request run by the dispatcher in the caller's own thread
//    (terminal threads), for the company the caller names; not counted;
//  - ExecuteDetached: a request run in a thread of its own (with the same
//    stack as a worker's), nobody waits for it (scheduled tasks of
//    priority "N"); not counted;
//  - CancelRequest, BroadcastToClients;
//  - the cron list and its scheduler thread, which fires due tasks by an
//    injectable clock (see cron_task.h) and, once a second, ends the
//    gateway's named transactions left idle past their deadline
//    (NamedTransactionLimits, client.h).
//
// Ownership: a job owns its request; it holds its session or node by
// std::shared_ptr, so a disconnect never frees what a worker still uses.
// The engine must be stopped (Stop or destruction) before the companies,
// sessions and registry of its context go.
// The stop, in two steps: StopRequests answers every request still waiting
// busy (code 5), and every request that comes after it, and waits for the
// running ones and the queued logouts to end, the workers still there;
// Stop then ends the workers and the scheduler. A server stops its
// requests before it closes their connections, so each request under way
// gets its answer.
// Threads: every public member may be called from any thread. Locks:
// neither the cron list's lock nor the job list's is held while a request
// runs or a company's database is read (the scheduled tasks' store, their
// claims); the job list's is never held while the cron list's is taken.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "protocol/client_server_message.h"
#include "protocol/date_time.h"
#include "server/core/context/server_context.h"
#include "server/core/db/engine_thread.h"
#include "server/core/engine/cron_task.h"
#include "server/core/engine/login_lane.h"
#include "server/core/engine/request_dispatcher.h"
#include "server/core/engine/worker_limit.h"
#include "server/core/engine/worker_shares.h"

namespace server::core {

inline constexpr size_t kDefaultMaxQueuedJobs = 10000;

struct EngineSettings {
    int workerLimit = kDefaultWorkerLimit;  // values below 1 give the default
    // The cron clock; empty: the local time.
    std::function<protocol::DateTime()> clock;
    // Longest sleep of the cron scheduler between two looks at the clock
    // (an injected clock may jump; WakeScheduler looks at once).
    std::chrono::milliseconds schedulerMaxSleep{1000};
    // How often the scheduler reads the tasks again from the policy's store
    // (CronTaskPolicy::storedTasks), so that tasks added, changed or
    // deleted by another process (or by free SQL) take effect here without
    // a restart; RefreshCronTasks reads them at once.
    std::chrono::milliseconds cronRefreshInterval{5000};
    // How long a due task that could not be claimed (CronClaim::Skip with
    // its time not moved, or a failed claim) waits before its next claim.
    std::chrono::milliseconds cronClaimRetry{1000};
    // Jobs that may wait for a worker, shared among the companies as the
    // workers are (worker_shares.h: with two companies each is sure of a
    // quarter, and one company alone takes at most three quarters); past
    // its company's part a request is answered at once with code 5 ("...
    // Server is busy.") and a task's job is dropped with a log line. The
    // logouts of closed connections are not counted: each session has at
    // most one, and it is never refused. Values below 1 give the default.
    size_t maxQueuedJobs = kDefaultMaxQueuedJobs;
    // The requests that check a password (login_lane.h).
    LoginLaneSettings loginLane;
};

// One queued request.
struct TProcessJob {
    TProcessJob() = default;
    // A session's job leaves the session's count of requests in the engine
    // (it was counted when made): after its reply, or when it is dropped.
    ~TProcessJob();
    TProcessJob(const TProcessJob&) = delete;
    TProcessJob& operator=(const TProcessJob&) = delete;

    protocol::TClientServerMessage Request;
    std::shared_ptr<TClient> Session;
    std::shared_ptr<TServerNode> Node;
    // A logout of a session whose connection closed (no request; nothing
    // replied): logoutDisconnectedSession.
    std::shared_ptr<TClient> LogoutOf;
    TCompanyStructure* Company = nullptr;  // requests without a session
    // The company whose share of the workers the job takes (the company it
    // works on, read at arrival; none: no company).
    const TCompanyStructure* ShareOf = nullptr;
    int32_t RequestID = 0;  // read at arrival (the request changes while it runs)
    uint64_t Sequence = 0;  // arrival order
    bool Started = false;
    std::shared_ptr<CancelFlag> Cancel = std::make_shared<CancelFlag>(false);
};

class TProcessManager final : public CronTaskListener {
  public:
    TProcessManager(ServerContext& context, EngineSettings settings = {});
    // Stops the engine (see Stop).
    ~TProcessManager();
    TProcessManager(const TProcessManager&) = delete;
    TProcessManager& operator=(const TProcessManager&) = delete;

    // Answers busy (code 5) every request still waiting (queued, in the
    // login lane or held back) and, from now on, every request that comes;
    // waits for the running requests and the queued logouts to end (each
    // ends by itself: every wait inside a request has a deadline, and the
    // server's stop gives up the calls to a database server that does not
    // answer). The workers stay for the logouts that come meanwhile.
    // Idempotent.
    void StopRequests();
    // StopRequests, then ends the workers and the scheduler and waits for
    // every detached request to end.
    void Stop();

    // --- the queue. Each takes over the message's content (parameters
    // copied, streams and datasets moved) and clears it.
    // A session's request; its envelope is stamped from the session. An
    // inline command with nothing of the session in the engine is run here
    // and now (see above).
    void AddClientJob(protocol::TClientServerMessage& request, std::shared_ptr<TClient> session);
    void AddNodeJob(protocol::TClientServerMessage& request, std::shared_ptr<TServerNode> node);
    // A request without session (a scheduled task) for the given company.
    void AddTaskJob(protocol::TClientServerMessage& request, TCompanyStructure& company);
    // Queues the logout of a session whose connection closed
    // (logoutDisconnectedSession) as its company's work: it waits for its
    // company's database in a worker of that company's share, never in the
    // caller's thread (a connection's I/O thread). Never refused while the
    // workers are there, nor counted in the queue's bound; answers false
    // once they ended (the caller logs the session out itself).
    bool AddLogoutJob(std::shared_ptr<TClient> session);

    // Runs the request in the caller's thread against the company, with no
    // session and no node; the final reply is moved into reply (when
    // given). Answers true only when that reply's code is 1. Never throws.
    // The request is the caller's and may come back with fields added.
    bool ExecuteSync(protocol::TClientServerMessage& request, protocol::TClientServerMessage* reply,
                     TCompanyStructure& company);
    // Runs the request (its content taken over) in a thread of its own; it
    // gets no reply of any kind. Throws std::system_error when no thread can
    // be made.
    void ExecuteDetached(protocol::TClientServerMessage& request, TCompanyStructure& company);

    // The first job of that session with that RequestID: still queued, it is
    // dropped; running, its cancel flag is set (it ends without a reply).
    // Answers whether a job was found.
    bool CancelRequest(const TClient* session, int32_t requestID);
    // Sends the message (when not empty) as it is to every logged-in
    // session of every company; answers the number reached.
    int BroadcastToClients(const protocol::TClientServerMessage& message);

    // --- scheduled tasks
    // Appends the tasks and fires those marked FireOnLoad at once.
    void LoadCronTasks(std::vector<std::unique_ptr<TCronTask>> tasks);
    void AddCronTask(std::unique_ptr<TCronTask> task);
    // Removes the first task with that UUID; answers whether there was one.
    bool RemoveCronTask(std::string_view uuid);
    size_t CronTaskCount() const;
    // Hands a copy of the task's request to the queue (Queued) or to a
    // detached worker, then asks the policy (none: a one-off, Remove).
    // Called by the engine itself, without the cron list's lock, on a task
    // out of the list.
    CronAfterFire FireCronTask(TCronTask& task, protocol::DateTime firedAt);
    void SetCronTaskPolicy(std::unique_ptr<CronTaskPolicy> policy);
    // Makes the scheduler look at the clock now (after a test moved it).
    void WakeScheduler();
    // Makes the scheduler read the tasks from the policy's store now (after
    // a command changed them).
    void RefreshCronTasks() override;
    protocol::DateTime Now() const;

    // Whether the login lane vouches for the peer address (its host key,
    // peerHostKey): it logged in within the lane's memory and fails no
    // more than it succeeds (LoginLane::vouchesFor). Such an address ranks
    // before those that never logged in for the connection places
    // (connection_hub.h).
    bool LoggedInBefore(const std::string& address) const;

    // --- state, for tests and the status display
    int WorkerLimit() const { return m_workerLimit; }
    size_t QueuedCount() const;
    size_t RunningCount() const;
    size_t WorkerCount() const;

    ServerContext& Context() const { return m_context; }

  private:
    // The thread of a detached request; joined once finished.
    struct DetachedThread {
        server::db::EngineThread thread;
        bool finished = false;
    };

    // Where a session's request runs: in the caller's thread, there from
    // memory only (and queued when nothing is kept for it), or queued.
    enum class InlineRoad { Queue, Inline, FromMemory };
    InlineRoad InlineRoadOf(const protocol::TClientServerMessage& request,
                            const TClient& session) const;
    // Runs it in the caller's thread; false (the request left to queue)
    // when, asked from memory only, nothing was kept for it, or when its
    // company's rights must be read again first (a change heard after
    // InlineRoadOf looked): the database is never read here.
    bool RunInline(protocol::TClientServerMessage& request, std::shared_ptr<TClient> session,
                   bool memoryOnly = false);
    void Enqueue(std::shared_ptr<TProcessJob> job);
    // The queue of the company's jobs (made on first use). Needs
    // m_jobsMutex.
    std::deque<std::shared_ptr<TProcessJob>>& QueueOf(const TCompanyStructure* company);
    // The job leaves its company's queue (taken, cancelled or refused at the
    // stop). Needs m_jobsMutex.
    void Dequeued(const TProcessJob& job);
    // The company a session's request works on, for its share of the
    // workers: the one a password check names (COMPANY_UUID), else the
    // session's, else the first (a request before login).
    const TCompanyStructure* ShareOf(const protocol::TClientServerMessage& request,
                                     const TClient& session, bool passwordCheck) const;
    // Whether a job of that company may take a worker now. Needs
    // m_jobsMutex.
    bool MayStart(const TCompanyStructure* company) const;
    // The same for the login lane's jobs (each of its company's share).
    LoginLane::MayStart LoginMayStart() const;
    // The next job that may start, taken out of the login lane (login set)
    // or the queue; none when no job waiting may start. Needs m_jobsMutex.
    std::shared_ptr<TProcessJob> TakeNext(bool& login);
    // Whether a job waiting may start now. Needs m_jobsMutex.
    bool AnyMayStart() const;
    // The queue of the company whose head is the earliest job that may
    // start; none. Needs m_jobsMutex.
    std::deque<std::shared_ptr<TProcessJob>>* NextQueue();
    // A job of the login lane (the session's peer address known).
    void EnqueueLogin(std::shared_ptr<TProcessJob> job);
    // Keeps a login the lane turned away for its busy answer later; answers
    // one to answer now (past the bound of held answers), or none. Needs
    // m_jobsMutex.
    std::shared_ptr<TProcessJob> HoldBack(std::shared_ptr<TProcessJob> job);
    // The scheduler's thread (about once a second): turns away the logins
    // that waited too long for their rank (LoginLane::expire) and answers
    // the held-back logins that are due.
    void AnswerHeldBackLogins();
    // Writes what the login lane remembers to its file when it changed
    // since the last write, at most every saveEvery unless `now`; takes
    // m_jobsMutex for the copy, and writes outside it.
    void SaveLoginMemory(bool now);
    // Answers the request busy (code 5); a task's is dropped with a log
    // line.
    void Refuse(TProcessJob& job);
    // A worker's wake-up call; one for each worker, owned by the engine so
    // that an enqueue may signal it outside the lock.
    struct WorkerSlot {
        std::condition_variable wake;  // with m_jobsMutex
        bool called = false;           // guarded by m_jobsMutex: taken off the idle list
    };
    void WorkerLoop(WorkerSlot& self);
    // Calls the worker that went idle last; needs m_jobsMutex. Answers it,
    // to be signalled outside the lock, or none.
    WorkerSlot* CallIdleWorker();
    // Answers the code of the job's reply (0: none was sent).
    int32_t RunJob(TProcessJob& job);
    void SchedulerLoop();
    // Claims and fires the due tasks; called with m_cronMutex held by
    // `lock`, which it lets go while it claims and fires (the tasks out of
    // the list, in m_cronFiring).
    void FireDueTasks(std::unique_lock<std::mutex>& lock, protocol::DateTime now);
    // Asks the policy; an exception is logged and counts as Skip; a Skip
    // whose task is still due moves it by cronClaimRetry. Without
    // m_cronMutex (the policy may read a company's database).
    CronClaim ClaimCronTask(TCronTask& task, protocol::DateTime now, CronOccasion occasion);
    // Replaces the list by the policy's stored tasks when it answers some.
    // Called with m_cronMutex held by `lock`, which it lets go while the
    // policy reads its store.
    void ReadStoredCronTasks(std::unique_lock<std::mutex>& lock, protocol::DateTime now);
    // The policy (taken under m_cronMutex; used without it).
    std::shared_ptr<CronTaskPolicy> CronPolicy() const;
    void ReapDetached();
    // At most once a second (the scheduler's thread): the gateway's named
    // transactions left idle past their deadline end (client.h).
    void EndIdleNamedTransactions();

    ServerContext& m_context;
    const int m_workerLimit;
    const size_t m_maxQueuedJobs;
    const EngineSettings m_settings;
    RequestDispatcher m_dispatcher;

    mutable std::mutex m_jobsMutex;
    std::vector<std::unique_ptr<WorkerSlot>> m_slots;  // one a worker, made before them
    std::vector<WorkerSlot*> m_idle;  // guarded by m_jobsMutex; the last went idle last
    // The queue, one for each company (the jobs of one company in arrival
    // order), and how many jobs it holds in all; guarded by m_jobsMutex.
    struct CompanyQueue {
        const TCompanyStructure* company;
        std::deque<std::shared_ptr<TProcessJob>> jobs;
    };
    std::vector<CompanyQueue> m_queues;
    size_t m_queuedCount = 0;
    WorkerShares m_shares;  // guarded by m_jobsMutex
    // The queue's places (maxQueuedJobs), shared by the same rule as the
    // workers; the requests queued of each company. Guarded by m_jobsMutex.
    WorkerShares m_queuePlaces;
    LoginLane m_logins;                                   // guarded by m_jobsMutex
    std::vector<std::shared_ptr<TProcessJob>> m_running;  // guarded by m_jobsMutex, arrival order
    std::vector<server::db::EngineThread> m_workers;      // made by the constructor, joined by Stop
    uint64_t m_nextSequence = 0;                          // guarded by m_jobsMutex
    // Logins turned away, by the time their busy answer is due (guarded by
    // m_jobsMutex; in that order, the delay being one for all).
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::shared_ptr<TProcessJob>>>
        m_heldBack;
    // Requests are answered busy (StopRequests); written under m_jobsMutex,
    // read without it inline.
    std::atomic<bool> m_stopping{false};
    bool m_workersEnd = false;  // guarded by m_jobsMutex: Stop ends the workers
    // Signalled when a job ends during the stop (StopRequests waits).
    std::condition_variable m_jobEnded;  // with m_jobsMutex
    // The login lane's file: one write at a time.
    std::mutex m_loginMemoryMutex;
    uint64_t m_savedLoginChanges = 0;                          // guarded by m_loginMemoryMutex
    std::chrono::steady_clock::time_point m_loginMemorySaved;  // guarded by m_loginMemoryMutex

    mutable std::mutex m_cronMutex;
    std::condition_variable m_cronWake;                 // with m_cronMutex
    std::list<std::unique_ptr<TCronTask>> m_cronTasks;  // guarded by m_cronMutex
    std::shared_ptr<CronTaskPolicy> m_cronPolicy;       // guarded by m_cronMutex
    // The tasks the scheduler is claiming or firing (out of the list), and
    // those of them removed or loaded anew meanwhile, which do not come
    // back. Guarded by m_cronMutex.
    std::set<std::string> m_cronFiring;
    std::set<std::string> m_cronDropped;
    bool m_cronStopping = false;                              // guarded by m_cronMutex
    bool m_cronWakeRequested = false;                         // guarded by m_cronMutex
    bool m_cronRefreshRequested = false;                      // guarded by m_cronMutex
    std::chrono::steady_clock::time_point m_nextCronRefresh;  // guarded by m_cronMutex
    server::db::EngineThread m_scheduler;
    std::chrono::steady_clock::time_point m_lastIdleSweep;  // the scheduler's thread only

    std::mutex m_detachedMutex;
    std::list<DetachedThread> m_detached;  // guarded by m_detachedMutex
    bool m_detachedStopping = false;       // guarded by m_detachedMutex
};

}  // namespace server::core
