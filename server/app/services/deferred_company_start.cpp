/*
 * Runs one retry loop per company whose start is pending. add() reserves a slot in a flag vector,
 * hands the company a waker that sets that slot, and starts a thread on run(). That loop sleeps on
 * one condition variable shared by all the companies, so each notify wakes every thread and each
 * then checks its own slot, the stop flag and its next time. The mutex is released before an
 * attempt, so a slow start holds up neither the other companies nor requestStop().
 */
#include "server/app/services/deferred_company_start.h"

#include <algorithm>
#include <string>

#include "protocol/debug_log.h"

namespace server::app {

using Clock = std::chrono::steady_clock;

struct DeferredCompanyStarts::State {
    std::mutex mutex;
    std::condition_variable changed;  // with mutex
    bool stopping = false;            // guarded by mutex
    std::vector<bool> woken;          // one per company, guarded by mutex
};

DeferredCompanyStarts::DeferredCompanyStarts(Options options)
    : m_options(options), m_state(std::make_shared<State>()) {}

DeferredCompanyStarts::~DeferredCompanyStarts() {
    requestStop();
    join();
}

void DeferredCompanyStarts::add(PendingCompany pending, Attempt attempt) {
    size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->stopping) return;
        index = m_state->woken.size();
        m_state->woken.push_back(false);
    }
    // The waker is set before the thread exists; a wake that comes in between is kept in the flag
    // and seen at the loop's first check.
    pending.company->SetStartWaker([state = m_state, index] {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->woken[index] = true;
        }
        state->changed.notify_all();
    });
    m_threads.emplace_back(
        [this, index, pending, attempt = std::move(attempt)] { run(index, pending, attempt); });
}

void DeferredCompanyStarts::requestStop() {
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->changed.notify_all();
}

bool DeferredCompanyStarts::stopping() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->stopping;
}

void DeferredCompanyStarts::join() {
    for (server::db::EngineThread& thread : m_threads) {
        if (thread.joinable()) thread.join();
    }
    m_threads.clear();
}

void DeferredCompanyStarts::run(size_t index, PendingCompany pending, Attempt attempt) {
    State& state = *m_state;
    std::chrono::milliseconds pause = m_options.firstPause;
    Clock::time_point lastTry = Clock::now();
    // One that was never tried is tried at once.
    Clock::time_point nextTry = pending.tried ? lastTry + pause : lastTry;
    std::string lastFailure;
    // The count starts at 1 when the server's own start was a try, so the first success here is
    // logged as "intento 2".
    for (int attempts = pending.tried ? 1 : 0;; ++attempts) {
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            for (;;) {
                if (state.stopping) return;
                const Clock::time_point now = Clock::now();
                if (state.woken[index]) {
                    // A request waits: now, but not sooner than a pause
                    // after the last try.
                    state.woken[index] = false;
                    // With firstPause 1000 ms, the last try at 0 and the next due at 8000, a wake
                    // at 300 moves it to 1000 and a wake at 5000 to 5000. The outer min keeps a
                    // wake from postponing a try that was already nearer.
                    nextTry = std::min(nextTry, std::max(now, lastTry + m_options.firstPause));
                }
                if (now >= nextTry) break;
                state.changed.wait_until(lock, nextTry);
            }
        }
        lastTry = Clock::now();
        try {
            attempt(pending);
            protocol::WriteDebugLog("Compania " + pending.config.Key + " iniciada (intento " +
                                        std::to_string(attempts + 1) + ")",
                                    true);
            return;
        } catch (const std::exception& e) {
            if (e.what() != lastFailure) {
                lastFailure = e.what();
                protocol::WriteDebugLog("Compania " + pending.config.Key +
                                            " no iniciada todavia (se reintenta): " + lastFailure,
                                        true);
            }
        }
        // The pause counts from the beginning of the failed try, not its end. With the default
        // options the gaps after failures are 2, 4, 8, 10 and again 10 seconds; a try that lasts
        // longer than its gap is followed at once by the next.
        pause = std::min(pause * 2, m_options.longestPause);
        nextTry = lastTry + pause;
    }
}

}  // namespace server::app
