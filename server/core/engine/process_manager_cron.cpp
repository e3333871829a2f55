// TProcessManager: the cron list and its scheduler thread.
//
// The scheduler sleeps on a condition variable until the earliest NextRun
// of the list (by the engine's clock) or the next refresh, at most
// schedulerMaxSleep, or until a task is added or WakeScheduler or
// RefreshCronTasks is called; then it reads the list again from the
// policy's store when the refresh is due, and fires every task whose
// NextRun is not later than now and whose firing the policy claims, once
// per pass. The store's read, the claims and what follows a firing read or
// write a company's database: they run outside the cron list's lock (the
// read's list takes the place of the former under it; the due tasks leave
// the list while they are claimed and fired, and those kept come back), so
// no command of another company (SYSTEM_CRON_*, the links' tasks) waits
// for a company's database. A failing task never ends the scheduler.
#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "protocol/debug_log.h"
#include "server/core/context/client.h"
#include "server/core/context/session_list.h"
#include "server/core/engine/process_manager.h"

namespace server::core {

CronClaim CronTaskPolicy::claim(TCronTask&, protocol::DateTime, CronOccasion, TProcessManager&) {
    return CronClaim::Fire;
}

std::optional<std::vector<std::unique_ptr<TCronTask>>> CronTaskPolicy::storedTasks(
    protocol::DateTime) {
    return std::nullopt;
}

bool CronTaskPolicy::storeHolds(const TCompanyStructure&) const {
    return true;
}

protocol::DateTime TProcessManager::Now() const {
    return m_settings.clock ? m_settings.clock() : protocol::DateTime::now();
}

void TProcessManager::LoadCronTasks(std::vector<std::unique_ptr<TCronTask>> tasks) {
    const protocol::DateTime now = Now();
    // A task marked FireOnLoad is claimed and fired before it joins the list,
    // outside its lock: the claim reads the task's company's database.
    std::set<std::string> loadedIds;
    std::list<std::unique_ptr<TCronTask>> loaded;
    for (auto& task : tasks) {
        if (!task || !task->Company) {
            protocol::WriteDebugLog("Tarea programada sin compania: descartada", true);
            continue;
        }
        loadedIds.insert(task->UUID);
        if (task->FireOnLoad) {
            const CronClaim claim = ClaimCronTask(*task, now, CronOccasion::Start);
            if (claim == CronClaim::Drop) continue;
            if (claim == CronClaim::Fire) {
                try {
                    if (FireCronTask(*task, now) == CronAfterFire::Remove) continue;
                } catch (const std::exception& e) {
                    protocol::WriteDebugLog("Tarea " + task->UUID + " no iniciada: " + e.what(),
                                            true);
                }
            }
        }
        loaded.push_back(std::move(task));
    }
    std::list<std::unique_ptr<TCronTask>> replaced;  // freed after the lock
    std::lock_guard<std::mutex> lock(m_cronMutex);
    // A read of the store may have put the task in the list already, or
    // the scheduler may be firing it: the loaded one takes its place.
    for (auto it = m_cronTasks.begin(); it != m_cronTasks.end();) {
        auto next = std::next(it);
        if (loadedIds.count((*it)->UUID)) replaced.splice(replaced.end(), m_cronTasks, it);
        it = next;
    }
    for (const std::string& uuid : loadedIds) {
        if (m_cronFiring.count(uuid)) m_cronDropped.insert(uuid);
    }
    m_cronTasks.splice(m_cronTasks.end(), loaded);
    m_nextCronRefresh = std::chrono::steady_clock::now() + m_settings.cronRefreshInterval;
    m_cronWakeRequested = true;
    m_cronWake.notify_all();
}

void TProcessManager::AddCronTask(std::unique_ptr<TCronTask> task) {
    if (!task || !task->Company) throw std::invalid_argument("A scheduled task needs its company");
    std::lock_guard<std::mutex> lock(m_cronMutex);
    m_cronTasks.push_back(std::move(task));
    m_cronWakeRequested = true;
    m_cronWake.notify_all();
}

bool TProcessManager::RemoveCronTask(std::string_view uuid) {
    std::unique_ptr<TCronTask> removed;  // freed after the lock
    std::lock_guard<std::mutex> lock(m_cronMutex);
    auto it = std::find_if(m_cronTasks.begin(), m_cronTasks.end(),
                           [uuid](const auto& task) { return task->UUID == uuid; });
    if (it == m_cronTasks.end()) {
        // Being fired: it does not come back.
        if (!m_cronFiring.count(std::string(uuid))) return false;
        m_cronDropped.insert(std::string(uuid));
        return true;
    }
    removed = std::move(*it);
    m_cronTasks.erase(it);
    return true;
}

size_t TProcessManager::CronTaskCount() const {
    std::lock_guard<std::mutex> lock(m_cronMutex);
    size_t firing = 0;
    for (const std::string& uuid : m_cronFiring) firing += m_cronDropped.count(uuid) ? 0 : 1;
    return m_cronTasks.size() + firing;
}

void TProcessManager::SetCronTaskPolicy(std::unique_ptr<CronTaskPolicy> policy) {
    std::lock_guard<std::mutex> lock(m_cronMutex);
    m_cronPolicy = std::move(policy);
}

std::shared_ptr<CronTaskPolicy> TProcessManager::CronPolicy() const {
    std::lock_guard<std::mutex> lock(m_cronMutex);
    return m_cronPolicy;
}

void TProcessManager::WakeScheduler() {
    std::lock_guard<std::mutex> lock(m_cronMutex);
    m_cronWakeRequested = true;
    m_cronWake.notify_all();
}

void TProcessManager::RefreshCronTasks() {
    std::lock_guard<std::mutex> lock(m_cronMutex);
    m_cronRefreshRequested = true;
    m_cronWakeRequested = true;
    m_cronWake.notify_all();
}

CronClaim TProcessManager::ClaimCronTask(TCronTask& task, protocol::DateTime now,
                                         CronOccasion occasion) {
    std::chrono::milliseconds retry = m_settings.cronClaimRetry;
    CronClaim claim = CronClaim::Skip;
    try {
        const std::shared_ptr<CronTaskPolicy> policy = CronPolicy();
        claim = policy ? policy->claim(task, now, occasion, *this) : CronClaim::Fire;
    } catch (const std::exception& e) {
        // The store cannot be reached: tried again after a refresh's time,
        // not at every pass.
        protocol::WriteDebugLog("Tarea " + task.UUID + " no reclamada: " + e.what(), true);
        retry = std::max(retry, m_settings.cronRefreshInterval);
    }
    if (claim == CronClaim::Skip && !(now < task.NextRun))
        task.NextRun = protocol::DateTime::fromMilliseconds(now.milliseconds() + retry.count());
    return claim;
}

void TProcessManager::ReadStoredCronTasks(std::unique_lock<std::mutex>& lock,
                                          protocol::DateTime now) {
    m_cronRefreshRequested = false;
    m_nextCronRefresh = std::chrono::steady_clock::now() + m_settings.cronRefreshInterval;
    const std::shared_ptr<CronTaskPolicy> policy = m_cronPolicy;
    if (!policy) return;
    std::optional<std::vector<std::unique_ptr<TCronTask>>> stored;
    lock.unlock();
    try {
        stored = policy->storedTasks(now);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(std::string("Tareas programadas no releidas: ") + e.what(), true);
    }
    std::list<std::unique_ptr<TCronTask>> tasks;
    if (stored) {
        for (auto& task : *stored) {
            if (task && task->Company) tasks.push_back(std::move(task));
        }
    }
    lock.lock();
    if (!stored) return;
    // Tasks of companies whose tasks the store does not list stay.
    for (auto it = m_cronTasks.begin(); it != m_cronTasks.end();) {
        auto next = std::next(it);
        if (!policy->storeHolds(*(*it)->Company)) tasks.splice(tasks.end(), m_cronTasks, it);
        it = next;
    }
    m_cronTasks.swap(tasks);  // the former tasks are freed with `tasks`
}

CronAfterFire TProcessManager::FireCronTask(TCronTask& task, protocol::DateTime firedAt) {
    protocol::TClientServerMessage copy;
    copy.Assign(task.Request, false);
    if (task.Queued) {
        AddTaskJob(copy, *task.Company);
    } else {
        ExecuteDetached(copy, *task.Company);
    }
    const std::shared_ptr<CronTaskPolicy> policy = CronPolicy();
    if (!policy) return CronAfterFire::Remove;
    try {
        return policy->afterFire(task, firedAt, *this);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog("Tarea " + task.UUID + ": " + e.what(), true);
        return CronAfterFire::Keep;
    }
}

void TProcessManager::FireDueTasks(std::unique_lock<std::mutex>& lock, protocol::DateTime now) {
    // Every task due at the start of the pass is looked at once, outside
    // the lock; those kept join the list again, unless removed or loaded
    // anew meanwhile.
    std::list<std::unique_ptr<TCronTask>> due;
    for (auto it = m_cronTasks.begin(); it != m_cronTasks.end();) {
        auto next = std::next(it);
        if (!((*it)->NextRun > now)) {
            m_cronFiring.insert((*it)->UUID);
            due.splice(due.end(), m_cronTasks, it);
        }
        it = next;
    }
    if (due.empty()) return;
    lock.unlock();
    for (auto it = due.begin(); it != due.end();) {
        TCronTask& task = **it;
        const CronClaim claim = ClaimCronTask(task, now, CronOccasion::Due);
        if (claim != CronClaim::Fire) {
            it = claim == CronClaim::Drop ? due.erase(it) : std::next(it);
            continue;
        }
        CronAfterFire after = CronAfterFire::Keep;
        try {
            after = FireCronTask(task, now);
        } catch (const std::exception& e) {
            protocol::WriteDebugLog("Tarea " + task.UUID + " no iniciada: " + e.what(), true);
        }
        it = after == CronAfterFire::Remove ? due.erase(it) : std::next(it);
    }
    lock.lock();
    std::list<std::unique_ptr<TCronTask>> gone;
    for (auto it = due.begin(); it != due.end();) {
        auto next = std::next(it);
        if (m_cronDropped.count((*it)->UUID)) gone.splice(gone.end(), due, it);
        it = next;
    }
    m_cronTasks.splice(m_cronTasks.end(), due);
    m_cronFiring.clear();
    m_cronDropped.clear();
}

void TProcessManager::EndIdleNamedTransactions() {
    const auto deadline = m_context.namedTransactions.idleDeadline;
    const auto now = std::chrono::steady_clock::now();
    if (deadline.count() <= 0 || now - m_lastIdleSweep < std::chrono::seconds(1)) return;
    m_lastIdleSweep = now;
    for (const std::shared_ptr<TClient>& session : m_context.sessions.snapshot()) {
        try {
            if (const size_t ended = session->EndIdleTransactions(now - deadline)) {
                protocol::WriteDebugLog("Sesion " + session->SessionID() + ": " +
                                        std::to_string(ended) +
                                        " transaccion(es) con nombre deshechas por inactividad");
            }
        } catch (const std::exception& e) {
            protocol::WriteDebugLog(std::string("Transacciones inactivas: ") + e.what(), true);
        }
    }
}

void TProcessManager::SchedulerLoop() {
    std::unique_lock<std::mutex> lock(m_cronMutex);
    while (!m_cronStopping) {
        const protocol::DateTime now = Now();
        if (m_cronRefreshRequested || std::chrono::steady_clock::now() >= m_nextCronRefresh)
            ReadStoredCronTasks(lock, now);
        if (m_cronStopping) break;
        FireDueTasks(lock, now);
        std::chrono::milliseconds sleep =
            std::min(m_settings.schedulerMaxSleep,
                     std::max(std::chrono::milliseconds(1),
                              std::chrono::duration_cast<std::chrono::milliseconds>(
                                  m_nextCronRefresh - std::chrono::steady_clock::now())));
        for (const auto& task : m_cronTasks) {
            const int64_t until = task->NextRun.milliseconds() - now.milliseconds();
            sleep = std::min(sleep, std::chrono::milliseconds(std::max<int64_t>(until, 1)));
        }
        m_cronWake.wait_for(lock, sleep, [this] { return m_cronStopping || m_cronWakeRequested; });
        m_cronWakeRequested = false;
        lock.unlock();
        ReapDetached();  // finished detached requests, outside the cron lock
        EndIdleNamedTransactions();
        AnswerHeldBackLogins();
        SaveLoginMemory(false);
        lock.lock();
    }
}

}  // namespace server::core
