// TProcessManager: the job queue and its workers, synchronous and detached
// requests, cancellation and broadcasts. The cron list and its scheduler
// are in process_manager_cron.cpp.
#include "server/core/engine/process_manager.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <new>
#include <stdexcept>
#include <utility>

#include "protocol/ascii.h"
#include "protocol/debug_log.h"
#include "server/core/base/reply_texts.h"
#include "server/core/context/client.h"
#include "server/core/context/company_security.h"
#include "server/core/context/company_structure.h"
#include "server/core/context/company_structures.h"
#include "server/core/context/server_node.h"
#include "server/core/engine/client_envelope.h"
#include "server/core/engine/login_memory_file.h"
#include "server/core/engine/session_logout.h"
#include "server/core/objects/catalogue_replies.h"
#include "server/core/objects/session_push.h"
#include "server/core/registry/server_object_registry.h"

namespace server::core {

TProcessManager::TProcessManager(ServerContext& context, EngineSettings settings)
    : m_context(context),
      m_workerLimit(normaliseWorkerLimit(settings.workerLimit)),
      m_maxQueuedJobs(settings.maxQueuedJobs > 0 ? settings.maxQueuedJobs : kDefaultMaxQueuedJobs),
      m_settings(std::move(settings)),
      m_dispatcher(context),
      m_shares(m_workerLimit),
      m_queuePlaces(static_cast<int>(std::min<size_t>(m_maxQueuedJobs, INT_MAX))),
      m_logins([&] {
          LoginLaneSettings lane = m_settings.loginLane;
          if (lane.running == 0) lane.running = defaultLoginChecksAtOnce(m_workerLimit);
          return lane;
      }()) {
    if (!m_settings.loginLane.memoryFolder.empty()) {
        // Those who logged in before the restart are still known.
        const auto now = m_logins.now();
        m_logins.restore(readLoginMemory(m_settings.loginLane.memoryFolder, now,
                                         std::chrono::system_clock::now()),
                         now);
        m_savedLoginChanges = m_logins.changes();
        m_loginMemorySaved = std::chrono::steady_clock::now();
    }
    try {
        m_workers.reserve(static_cast<size_t>(m_workerLimit));
        m_slots.reserve(static_cast<size_t>(m_workerLimit));
        m_idle.reserve(static_cast<size_t>(m_workerLimit));
        for (int i = 0; i < m_workerLimit; ++i) m_slots.push_back(std::make_unique<WorkerSlot>());
        for (int i = 0; i < m_workerLimit; ++i) {
            WorkerSlot* slot = m_slots[static_cast<size_t>(i)].get();
            m_workers.emplace_back([this, slot] { WorkerLoop(*slot); });
        }
        m_scheduler = server::db::EngineThread([this] { SchedulerLoop(); });
    } catch (...) {
        Stop();  // the threads made so far
        throw;
    }
}

TProcessManager::~TProcessManager() {
    Stop();
}

void TProcessManager::StopRequests() {
    std::vector<std::shared_ptr<TProcessJob>> refused;
    std::unique_lock<std::mutex> lock(m_jobsMutex);
    if (!m_stopping) {
        m_stopping = true;
        // The logouts stay: each runs as it would have.
        for (CompanyQueue& queue : m_queues) {
            std::deque<std::shared_ptr<TProcessJob>> logouts;
            for (std::shared_ptr<TProcessJob>& job : queue.jobs) {
                if (job->LogoutOf) {
                    logouts.push_back(std::move(job));
                } else {
                    Dequeued(*job);
                    refused.push_back(std::move(job));
                }
            }
            queue.jobs = std::move(logouts);
        }
        for (auto& job : m_logins.takeWaiting()) refused.push_back(std::move(job));
        for (auto& [due, job] : m_heldBack) refused.push_back(std::move(job));
        m_heldBack.clear();
        // Outside the lock: each writes to its requester.
        lock.unlock();
        for (const auto& job : refused) Refuse(*job);
        refused.clear();
        lock.lock();
    }
    // No worker sleeps while a logout may start (see WorkerLoop), and a
    // worker that ends a job takes the next; the server's stop bounds this
    // wait as it bounds each request.
    m_jobEnded.wait(lock,
                    [this] { return m_workersEnd || (m_running.empty() && m_queuedCount == 0); });
}

void TProcessManager::Stop() {
    StopRequests();
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        m_workersEnd = true;
        for (CompanyQueue& queue : m_queues) {
            for (const auto& job : queue.jobs) Dequeued(*job);
        }
        m_queues.clear();
        m_queuedCount = 0;
        m_logins.clear();
        m_heldBack.clear();
        for (WorkerSlot* idle : m_idle) {
            idle->called = true;
            idle->wake.notify_one();
        }
        m_idle.clear();
    }
    m_jobEnded.notify_all();
    {
        std::lock_guard<std::mutex> lock(m_cronMutex);
        m_cronStopping = true;
        m_cronWake.notify_all();
    }
    if (m_scheduler.joinable()) m_scheduler.join();
    for (server::db::EngineThread& worker : m_workers) {
        if (worker.joinable()) worker.join();
    }
    // The last successes too: the next start knows them.
    SaveLoginMemory(true);
    std::list<DetachedThread> detached;
    {
        std::lock_guard<std::mutex> lock(m_detachedMutex);
        m_detachedStopping = true;
        detached.splice(detached.end(), m_detached);
    }
    for (DetachedThread& worker : detached) {
        if (worker.thread.joinable()) worker.thread.join();
    }
}

// ----- the queue

TProcessJob::~TProcessJob() {
    if (Session) Session->RemoveRequestInEngine();
}

void TProcessManager::AddClientJob(protocol::TClientServerMessage& request,
                                   std::shared_ptr<TClient> session) {
    if (!session) throw std::invalid_argument("A client job needs its session");
    switch (InlineRoadOf(request, *session)) {
        case InlineRoad::Inline:
            if (RunInline(request, session)) return;
            break;
        case InlineRoad::FromMemory:
            if (RunInline(request, session, true)) return;
            break;
        case InlineRoad::Queue:
            break;
    }
    auto job = std::make_shared<TProcessJob>();
    job->Request.Assign(request, true);
    request.Clear();
    stampClientEnvelope(job->Request, *session, m_context.companies);
    const bool passwordCheck = m_context.registry.runOf(job->Request.GetAsString(field::kServer)) ==
                               CommandRun::PasswordCheck;
    job->ShareOf = ShareOf(job->Request, *session, passwordCheck);
    session->AddRequestInEngine();
    job->Session = std::move(session);
    if (passwordCheck) {
        EnqueueLogin(std::move(job));
        return;
    }
    Enqueue(std::move(job));
}

// Only this session's own connection adds its requests (one frame at a
// time), so a count of zero cannot grow behind our back: nothing of the
// session is left to answer before this request.
// A short read is answered here only from its company's memory: with an
// idle attachment too, a read of the database may wait for it (a database
// server gone silent holds the call up to the request's TimeOut), and this
// thread reads the other clients' requests, of every company.
TProcessManager::InlineRoad TProcessManager::InlineRoadOf(
    const protocol::TClientServerMessage& request, const TClient& session) const {
    if (session.RequestsInEngine() != 0 || m_stopping.load()) return InlineRoad::Queue;
    const std::string command = request.GetAsString(field::kServer);
    const CommandRun run = m_context.registry.runOf(command);
    if (run != CommandRun::Inline && run != CommandRun::InlineRead) return InlineRoad::Queue;
    TCompanyStructure* company = session.Company();
    // Rights changed since they were read are read again from the company's
    // database before the request's rights check: in a worker.
    if (company != nullptr && company->Security().Stale()) return InlineRoad::Queue;
    switch (run) {
        case CommandRun::Inline:
            return InlineRoad::Inline;
        case CommandRun::InlineRead: {
            if (company == nullptr) return InlineRoad::Queue;
            // A list of keys is never kept.
            if (!protocol::trimWhitespace(request.GetAsString("SQL_UUID")).empty())
                return InlineRoad::Queue;
            const std::string where = request.GetAsString("WHERE");
            if (!protocol::trimWhitespace(where).empty() &&
                !CatalogueReplies::Of(*company).holds(
                    CatalogueReplies::conditionKey(command, where)))
                return InlineRoad::Queue;
            return InlineRoad::FromMemory;
        }
        case CommandRun::Worker:
        case CommandRun::PasswordCheck:
            break;
    }
    return InlineRoad::Queue;
}

bool TProcessManager::RunInline(protocol::TClientServerMessage& request,
                                std::shared_ptr<TClient> session, bool memoryOnly) {
    stampClientEnvelope(request, *session, m_context.companies);
    RequestRun run;
    run.request = &request;
    run.session = std::move(session);
    run.mayWait = false;  // the thread that reads requests
    run.readingThread = true;
    run.memoryOnly = memoryOnly;
    try {
        m_dispatcher.dispatch(run);
    } catch (const std::bad_alloc&) {
        // No memory even for the answer's way: busy, when nothing went yet.
        try {
            if (run.replyCode == 0) m_dispatcher.refuseBusy(run);
        } catch (...) {
        }
    } catch (...) {
        protocol::WriteDebugLog("Pedido en linea terminado con error", true);
    }
    if (!run.answered) return false;
    request.Clear();
    return true;
}

void TProcessManager::AddNodeJob(protocol::TClientServerMessage& request,
                                 std::shared_ptr<TServerNode> node) {
    if (!node) throw std::invalid_argument("A node job needs its node");
    auto job = std::make_shared<TProcessJob>();
    job->Request.Assign(request, true);
    request.Clear();
    job->ShareOf = node->Peer().Company;
    job->Node = std::move(node);
    Enqueue(std::move(job));
}

void TProcessManager::AddTaskJob(protocol::TClientServerMessage& request,
                                 TCompanyStructure& company) {
    auto job = std::make_shared<TProcessJob>();
    job->Request.Assign(request, true);
    request.Clear();
    job->Company = &company;
    job->ShareOf = &company;
    Enqueue(std::move(job));
}

bool TProcessManager::AddLogoutJob(std::shared_ptr<TClient> session) {
    if (!session) return true;
    auto job = std::make_shared<TProcessJob>();
    job->ShareOf = session->Company();
    job->LogoutOf = std::move(session);
    WorkerSlot* called = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        if (m_workersEnd) return false;
        job->Sequence = m_nextSequence++;
        const TCompanyStructure* company = job->ShareOf;
        QueueOf(company).push_back(std::move(job));
        ++m_queuedCount;
        if (MayStart(company)) called = CallIdleWorker();
    }
    if (called) called->wake.notify_one();
    return true;
}

std::deque<std::shared_ptr<TProcessJob>>& TProcessManager::QueueOf(
    const TCompanyStructure* company) {
    auto queue = std::find_if(m_queues.begin(), m_queues.end(),
                              [company](const CompanyQueue& q) { return q.company == company; });
    if (queue != m_queues.end()) return queue->jobs;
    m_queues.push_back(CompanyQueue{company, {}});
    return m_queues.back().jobs;
}

void TProcessManager::Dequeued(const TProcessJob& job) {
    --m_queuedCount;
    if (!job.LogoutOf) m_queuePlaces.Ended(job.ShareOf);
}

void TProcessManager::Enqueue(std::shared_ptr<TProcessJob> job) {
    job->RequestID = job->Request.GetAsInteger(field::kRequestID);
    WorkerSlot* called = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        // Stopping, or past the company's part of the queue: answered busy.
        if (!m_stopping && m_queuePlaces.MayStart(job->ShareOf, m_context.companies.Count())) {
            job->Sequence = m_nextSequence++;
            const TCompanyStructure* company = job->ShareOf;
            m_queuePlaces.Started(company);
            QueueOf(company).push_back(std::move(job));  // leaves job empty
            ++m_queuedCount;
            if (MayStart(company)) called = CallIdleWorker();
        }
    }
    if (job) {
        Refuse(*job);  // outside the lock: it writes to the requester
        return;
    }
    // Outside the lock: the woken worker does not wait for the lock it
    // needs. No idle worker: every worker is running a job and looks at the
    // queue when it ends; a job its company's share holds back starts when
    // a worker of that company ends.
    if (called) called->wake.notify_one();
}

const TCompanyStructure* TProcessManager::ShareOf(const protocol::TClientServerMessage& request,
                                                  const TClient& session,
                                                  bool passwordCheck) const {
    if (passwordCheck) {
        const std::string key = request.GetAsString("COMPANY_UUID");
        if (!key.empty()) return m_context.companies.FindByKey(key);
    }
    if (const TCompanyStructure* company = session.Company()) return company;
    return m_context.companies.First();
}

bool TProcessManager::MayStart(const TCompanyStructure* company) const {
    return m_shares.MayStart(company, m_context.companies.Count());
}

std::deque<std::shared_ptr<TProcessJob>>* TProcessManager::NextQueue() {
    if (m_queuedCount == 0) return nullptr;
    const int companies = m_context.companies.Count();
    std::deque<std::shared_ptr<TProcessJob>>* next = nullptr;
    for (CompanyQueue& queue : m_queues) {
        if (queue.jobs.empty()) continue;
        if (next && next->front()->Sequence < queue.jobs.front()->Sequence) continue;
        if (m_shares.MayStart(queue.company, companies)) next = &queue.jobs;
    }
    return next;
}

LoginLane::MayStart TProcessManager::LoginMayStart() const {
    return [this](const TProcessJob& job) { return MayStart(job.ShareOf); };
}

std::shared_ptr<TProcessJob> TProcessManager::TakeNext(bool& login) {
    // A login waiting in its lane goes first (a few at most run at once).
    const LoginLane::MayStart mayStart = LoginMayStart();
    login = m_logins.ready(mayStart);
    if (login) return m_logins.take(mayStart);
    std::deque<std::shared_ptr<TProcessJob>>* queue = NextQueue();
    if (!queue) return nullptr;
    std::shared_ptr<TProcessJob> job = std::move(queue->front());
    queue->pop_front();
    Dequeued(*job);
    return job;
}

bool TProcessManager::AnyMayStart() const {
    if (m_logins.ready(LoginMayStart())) return true;
    if (m_queuedCount == 0) return false;
    return std::any_of(m_queues.begin(), m_queues.end(), [this](const CompanyQueue& queue) {
        return !queue.jobs.empty() && MayStart(queue.company);
    });
}

namespace {

// The lane's key of the account a password check names: the command and
// the id as typed, upper-cased and trimmed (empty: none).
std::string accountKeyOf(const protocol::TClientServerMessage& request, const std::string& command,
                         const std::string& parameter) {
    if (parameter.empty()) return {};
    const std::string id = protocol::trimWhitespace(request.GetAsString(parameter));
    if (id.empty()) return {};
    return protocol::upperAscii(command) + "\n" + protocol::upperAscii(id);
}

}  // namespace

void TProcessManager::EnqueueLogin(std::shared_ptr<TProcessJob> job) {
    job->RequestID = job->Request.GetAsInteger(field::kRequestID);
    std::string address = peerHostKey(job->Session->Connection().peerAddress());
    const std::string command = job->Request.GetAsString(field::kServer);
    std::string account =
        accountKeyOf(job->Request, command, m_context.registry.accountParameterOf(command));
    WorkerSlot* called = nullptr;
    std::shared_ptr<TProcessJob> answerNow;
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        if (m_stopping) {
            answerNow = std::move(job);  // the stop: busy
        } else {
            job->Sequence = m_nextSequence++;
            std::shared_ptr<TProcessJob> turnedAway = m_logins.add(
                std::move(job), std::move(address), m_logins.now(), std::move(account));
            if (turnedAway) answerNow = HoldBack(std::move(turnedAway));
            if (AnyMayStart()) called = CallIdleWorker();
        }
    }
    if (answerNow) Refuse(*answerNow);
    if (called) called->wake.notify_one();
}

std::shared_ptr<TProcessJob> TProcessManager::HoldBack(std::shared_ptr<TProcessJob> job) {
    // What the answer needs, and no more: the request's memory goes now.
    const std::string command = job->Request.GetAsString(field::kServer);
    job->Request.Clear();
    job->Request.SetAsString(field::kServer, command);
    if (job->RequestID != 0) job->Request.SetAsInteger(field::kRequestID, job->RequestID);
    m_heldBack.emplace_back(std::chrono::steady_clock::now() + m_settings.loginLane.holdBack,
                            std::move(job));
    if (m_heldBack.size() <= std::max<size_t>(1, m_settings.loginLane.heldBack)) return nullptr;
    std::shared_ptr<TProcessJob> earliest = std::move(m_heldBack.front().second);
    m_heldBack.pop_front();
    return earliest;
}

void TProcessManager::AnswerHeldBackLogins() {
    std::vector<std::shared_ptr<TProcessJob>> due;
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        const auto now = std::chrono::steady_clock::now();
        // Those that waited too long for their rank go the same way.
        for (auto& expired : m_logins.expire(m_logins.now())) {
            if (auto early = HoldBack(std::move(expired))) due.push_back(std::move(early));
        }
        while (!m_heldBack.empty() && m_heldBack.front().first <= now) {
            due.push_back(std::move(m_heldBack.front().second));
            m_heldBack.pop_front();
        }
    }
    for (const auto& job : due) Refuse(*job);  // outside the lock: it writes
}

void TProcessManager::SaveLoginMemory(bool now) {
    const std::filesystem::path& folder = m_settings.loginLane.memoryFolder;
    if (folder.empty()) return;
    std::lock_guard<std::mutex> fileLock(m_loginMemoryMutex);
    const auto steadyNow = std::chrono::steady_clock::now();
    if (!now && steadyNow - m_loginMemorySaved < m_settings.loginLane.saveEvery) return;
    LoginMemory memory;
    uint64_t changes = 0;
    {
        std::lock_guard<std::mutex> lock(m_jobsMutex);
        changes = m_logins.changes();
        if (changes == m_savedLoginChanges) return;
        memory = m_logins.remembered();
    }
    m_loginMemorySaved = steadyNow;
    // Its times are the lane's.
    if (std::error_code error =
            writeLoginMemory(folder, memory, m_logins.now(), std::chrono::system_clock::now())) {
        protocol::WriteDebugLog("No se pudo guardar la memoria de ingresos: " + error.message(),
                                true);
        return;
    }
    m_savedLoginChanges = changes;
}

TProcessManager::WorkerSlot* TProcessManager::CallIdleWorker() {
    if (m_idle.empty()) return nullptr;
    WorkerSlot* called = m_idle.back();
    m_idle.pop_back();
    called->called = true;
    return called;
}

void TProcessManager::Refuse(TProcessJob& job) {
    const std::string command = job.Request.GetAsString(field::kServer);
    if (!job.Session && !job.Node) {
        protocol::WriteDebugLog(
            (m_stopping ? "Parada del servidor: " : "Cola de trabajos llena: ") + command +
                " descartado",
            true);
        return;
    }
    RequestRun run;
    run.request = &job.Request;
    run.session = job.Session;
    run.node = job.Node;
    m_dispatcher.refuseBusy(run);
}

// A worker goes idle only when neither the queue nor the login lane has a
// job that may start (its company's share, the lane's checks at once), and
// every enqueue calls an idle worker when there is one and the job may
// start (one that may not starts when a running job of its company, or a
// running login, ends, in the worker that ran it); a worker that takes a
// job calls another when a further one may start too: no job that may
// start waits while a worker sleeps. A called worker may find the job
// taken by one that ended its own meanwhile; it goes idle again.
void TProcessManager::WorkerLoop(WorkerSlot& self) {
    std::unique_lock<std::mutex> lock(m_jobsMutex);
    for (;;) {
        bool login = false;
        std::shared_ptr<TProcessJob> job;
        while (!m_workersEnd && !(job = TakeNext(login))) {
            self.called = false;
            m_idle.push_back(&self);
            self.wake.wait(lock, [&self] { return self.called; });
        }
        if (m_workersEnd) return;
        job->Started = true;
        m_running.push_back(job);
        m_shares.Started(job->ShareOf);
        // The job that ended before this one may have freed more than one
        // start (another company's part).
        WorkerSlot* called = !m_idle.empty() && AnyMayStart() ? CallIdleWorker() : nullptr;
        lock.unlock();
        if (called) called->wake.notify_one();
        const int32_t code = RunJob(*job);
        // What a deep request touched of this worker's stack goes back.
        server::db::releaseUnusedStack();
        lock.lock();
        m_running.erase(std::find(m_running.begin(), m_running.end(), job));
        m_shares.Ended(job->ShareOf);
        if (login) {
            // A refusal is 4 (LOGIN) or 7 (REMOTEDB_LOGIN); busy or no reply
            // tells nothing of the address.
            const LoginOutcome outcome = code == reply::kSuccess ? LoginOutcome::Succeeded
                                         : code == reply::kFailed || code == reply::kRefusedLogin
                                             ? LoginOutcome::Failed
                                             : LoginOutcome::Unknown;
            m_logins.finished(job->Sequence, outcome, m_logins.now());
        }
        if (m_stopping) m_jobEnded.notify_all();
    }
}

int32_t TProcessManager::RunJob(TProcessJob& job) {
    if (job.LogoutOf) {
        logoutDisconnectedSession(m_context, job.LogoutOf);  // never throws
        return 0;
    }
    RequestRun run;
    run.request = &job.Request;
    run.session = job.Session;
    run.node = job.Node;
    run.company = job.Company;
    run.cancel = job.Cancel;
    try {
        m_dispatcher.dispatch(run);
    } catch (const std::bad_alloc&) {
        // No memory even for the answer's way: busy, when nothing went yet.
        try {
            if (run.replyCode == 0) m_dispatcher.refuseBusy(run);
        } catch (...) {
        }
    } catch (...) {
        protocol::WriteDebugLog("Trabajo " + std::to_string(job.Sequence) + " terminado con error",
                                true);
    }
    return run.replyCode;
}

bool TProcessManager::CancelRequest(const TClient* session, int32_t requestID) {
    std::lock_guard<std::mutex> lock(m_jobsMutex);
    // The jobs of one company start in arrival order, so each running job
    // of the session's company arrived before each queued one: running
    // first, then queued, is arrival order (the login lane's waiting jobs,
    // which start in an order of their own, last).
    for (const auto& job : m_running) {
        if (job->Session.get() == session && job->RequestID == requestID) {
            job->Cancel->store(true);
            return true;
        }
    }
    for (CompanyQueue& queue : m_queues) {
        for (auto it = queue.jobs.begin(); it != queue.jobs.end(); ++it) {
            if ((*it)->Session.get() == session && (*it)->RequestID == requestID) {
                Dequeued(**it);
                queue.jobs.erase(it);
                return true;
            }
        }
    }
    if (m_logins.cancel(session, requestID)) return true;
    for (auto it = m_heldBack.begin(); it != m_heldBack.end(); ++it) {
        if (it->second->Session.get() == session && it->second->RequestID == requestID) {
            m_heldBack.erase(it);
            return true;
        }
    }
    return false;
}

bool TProcessManager::LoggedInBefore(const std::string& address) const {
    std::lock_guard<std::mutex> lock(m_jobsMutex);
    return m_logins.vouchesFor(address, m_logins.now());
}

size_t TProcessManager::QueuedCount() const {
    std::lock_guard<std::mutex> lock(m_jobsMutex);
    return m_queuedCount + m_logins.waiting() + m_heldBack.size();
}

size_t TProcessManager::RunningCount() const {
    std::lock_guard<std::mutex> lock(m_jobsMutex);
    return m_running.size();
}

size_t TProcessManager::WorkerCount() const {
    return m_workers.size();
}

// ----- requests outside the queue

bool TProcessManager::ExecuteSync(protocol::TClientServerMessage& request,
                                  protocol::TClientServerMessage* reply,
                                  TCompanyStructure& company) {
    try {
        protocol::TClientServerMessage scratch;
        RequestRun run;
        run.request = &request;
        run.company = &company;
        run.syncReply = reply ? reply : &scratch;
        m_dispatcher.dispatch(run);
        return run.syncReplied && run.syncReply->Code == reply::kSuccess;
    } catch (...) {
        return false;
    }
}

void TProcessManager::ExecuteDetached(protocol::TClientServerMessage& request,
                                      TCompanyStructure& company) {
    auto owned = std::make_shared<protocol::TClientServerMessage>();
    owned->Assign(request, true);
    request.Clear();
    ReapDetached();
    std::lock_guard<std::mutex> lock(m_detachedMutex);
    if (m_detachedStopping) return;
    m_detached.emplace_back();
    auto self = std::prev(m_detached.end());
    auto body = [this, owned, target = &company, self] {
        RequestRun run;
        run.request = owned.get();
        run.company = target;
        try {
            m_dispatcher.dispatch(run);
        } catch (...) {
        }
        std::lock_guard<std::mutex> done(m_detachedMutex);
        self->finished = true;
    };
    try {
        self->thread = server::db::EngineThread(std::move(body));
    } catch (...) {
        m_detached.erase(self);
        throw;
    }
}

void TProcessManager::ReapDetached() {
    std::vector<server::db::EngineThread> finished;
    {
        std::lock_guard<std::mutex> lock(m_detachedMutex);
        for (auto it = m_detached.begin(); it != m_detached.end();) {
            if (it->finished) {
                finished.push_back(std::move(it->thread));
                it = m_detached.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (server::db::EngineThread& thread : finished) thread.join();
}

int TProcessManager::BroadcastToClients(const protocol::TClientServerMessage& message) {
    return pushToSessions(m_context.sessions, message, nullptr);
}

}  // namespace server::core
