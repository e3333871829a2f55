// TProcessManager: the cron list and its scheduler thread.
//
// The scheduler sleeps on a condition variable until the earliest NextRun
// of the list (by the engine's clock), at most schedulerMaxSleep, or until
// a task is added or WakeScheduler is called; then it fires every task
// whose NextRun is not later than now, once per pass, under the cron
// list's lock. A failing task never ends the scheduler.
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "protocol/debug_log.h"
#include "server/core/context/client.h"
#include "server/core/context/session_list.h"
#include "server/core/engine/process_manager.h"

namespace server::core {

protocol::DateTime TProcessManager::Now() const {
    return m_settings.clock ? m_settings.clock() : protocol::DateTime::now();
}

void TProcessManager::LoadCronTasks(std::vector<std::unique_ptr<TCronTask>> tasks) {
    std::lock_guard<std::mutex> lock(m_cronMutex);
    const protocol::DateTime now = Now();
    for (auto& task : tasks) {
        if (!task || !task->Company) {
            protocol::WriteDebugLog("Tarea programada sin compania: descartada", true);
            continue;
        }
        m_cronTasks.push_back(std::move(task));
        auto it = std::prev(m_cronTasks.end());
        if (!(*it)->FireOnLoad) continue;
        try {
            if (FireCronTask(**it, now) == CronAfterFire::Remove) m_cronTasks.erase(it);
        } catch (const std::exception& e) {
            protocol::WriteDebugLog("Tarea " + (*it)->UUID + " no iniciada: " + e.what(), true);
        }
    }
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
    if (it == m_cronTasks.end()) return false;
    removed = std::move(*it);
    m_cronTasks.erase(it);
    return true;
}

size_t TProcessManager::CronTaskCount() const {
    std::lock_guard<std::mutex> lock(m_cronMutex);
    return m_cronTasks.size();
}

void TProcessManager::SetCronTaskPolicy(std::unique_ptr<CronTaskPolicy> policy) {
    std::lock_guard<std::mutex> lock(m_cronMutex);
    m_cronPolicy = std::move(policy);
}

void TProcessManager::WakeScheduler() {
    std::lock_guard<std::mutex> lock(m_cronMutex);
    m_cronWakeRequested = true;
    m_cronWake.notify_all();
}

CronAfterFire TProcessManager::FireCronTask(TCronTask& task, protocol::DateTime firedAt) {
    protocol::TClientServerMessage copy;
    copy.Assign(task.Request, false);
    if (task.Queued) {
        AddTaskJob(copy, *task.Company);
    } else {
        ExecuteDetached(copy, *task.Company);
    }
    if (!m_cronPolicy) return CronAfterFire::Remove;
    try {
        return m_cronPolicy->afterFire(task, firedAt, *this);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog("Tarea " + task.UUID + ": " + e.what(), true);
        return CronAfterFire::Keep;
    }
}

void TProcessManager::FireDueTasks(protocol::DateTime now) {
    // Every task present at the start of the pass is looked at once; a task
    // removed after firing does not make the walk skip the next one.
    for (auto it = m_cronTasks.begin(); it != m_cronTasks.end();) {
        TCronTask& task = **it;
        if (task.NextRun > now) {
            ++it;
            continue;
        }
        CronAfterFire after = CronAfterFire::Keep;
        try {
            after = FireCronTask(task, now);
        } catch (const std::exception& e) {
            protocol::WriteDebugLog("Tarea " + task.UUID + " no iniciada: " + e.what(), true);
        }
        it = after == CronAfterFire::Remove ? m_cronTasks.erase(it) : std::next(it);
    }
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
        FireDueTasks(now);
        std::chrono::milliseconds sleep = m_settings.schedulerMaxSleep;
        for (const auto& task : m_cronTasks) {
            const int64_t until = task->NextRun.milliseconds() - now.milliseconds();
            sleep = std::min(sleep, std::chrono::milliseconds(std::max<int64_t>(until, 1)));
        }
        m_cronWake.wait_for(lock, sleep, [this] { return m_cronStopping || m_cronWakeRequested; });
        m_cronWakeRequested = false;
        lock.unlock();
        ReapDetached();  // finished detached requests, outside the cron lock
        EndIdleNamedTransactions();
        lock.lock();
    }
}

}  // namespace server::core
