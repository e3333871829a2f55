/*
 * Limits how long engine work on an attachment may run, by pairing each OperationDeadline with a
 * watchdog thread. The watchdog sleeps in watch() until the work finishes, the time runs out or
 * cut() wakes it; in the last two cases it asks the engine to cancel. The destructor ends that
 * wait and joins the thread. Live objects are listed in a shared set, through which
 * cancelAllOperations reaches them; it takes liveMutex first and each object's m_mutex inside it.
 */
#include "server/core/db/operation_deadline.h"

#include <atomic>
#include <set>

#include "protocol/debug_log.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/fb_status.h"

namespace server::db {

namespace {

// The watchdog only waits and makes one shallow engine call.
constexpr size_t kWatchdogStackBytes = size_t{1} << 20;

// The live deadlines, for the stop.
std::mutex liveMutex;
std::set<OperationDeadline*> live;  // guarded by liveMutex
std::atomic<bool> stopping{false};

}  // namespace

OperationDeadline::OperationDeadline(DbTransaction& transaction, std::chrono::milliseconds limit,
                                     std::string what)
    : m_what(std::move(what)), m_callBound(limit) {
    m_attachment = transaction.attachmentHandle();
    // time_point::max() stands for no limit; watch() recognises it and waits without a time.
    const bool unbounded = limit.count() <= 0;
    const auto deadline = unbounded ? std::chrono::steady_clock::time_point::max()
                                    : std::chrono::steady_clock::now() + limit;
    m_cutNow = stopping.load();
    m_watchdog = EngineThread([this, deadline] { watch(deadline); }, kWatchdogStackBytes);
    std::lock_guard<std::mutex> lock(liveMutex);
    live.insert(this);
}

OperationDeadline::~OperationDeadline() {
    {
        // Leaves the set first: cancelAllOperations calls cut() with liveMutex held, so after this
        // it can't reach an object being destroyed.
        std::lock_guard<std::mutex> lock(liveMutex);
        live.erase(this);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    m_watchdog.join();
    // Once joined, the watchdog can't write m_fired any more, so it is read without the lock.
    if (!m_fired) return;
    // A cancel the engine did not take (the work ended just before it) would
    // end the next statement here: disabling cancels drops it.
    fb::Status& st = fb::threadStatus();
    m_attachment->cancelOperation(st.get(), fb_cancel_disable);
    m_attachment->cancelOperation(st.get(), fb_cancel_enable);
}

bool OperationDeadline::fired() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fired;
}

bool OperationDeadline::stopped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
}

bool OperationDeadline::cut() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // False means nothing was left to cut, which keeps the operation out of the count and the log.
    if (m_finished || m_fired || m_cutNow) return false;
    m_cutNow = true;
    m_done.notify_all();
    return true;
}

void OperationDeadline::watch(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto over = [this] { return m_finished || m_cutNow; };
    if (deadline == std::chrono::steady_clock::time_point::max())
        m_done.wait(lock, over);
    else
        m_done.wait_until(lock, deadline, over);
    // Finished work wins over a cut or a passed deadline that came at the same moment: nothing is
    // left to cancel.
    if (m_finished) return;
    m_fired = true;
    m_stopped = m_cutNow;
    // m_fired is set before the cancel, so a call that it ends already finds fired() true. The
    // lock is released so that fired(), stopped() and cut() don't wait for the engine.
    lock.unlock();
    fb::Status status;
    m_attachment->cancelOperation(status.get(), fb_cancel_raise);
    if (status.failed())
        protocol::WriteDebugLog(std::string("No se pudo cancelar la sentencia: ") +
                                status.error().what());
}

size_t cancelAllOperations() {
    stopping = true;
    size_t count = 0;
    // Held over the whole walk: a destructor needs this mutex to leave the set, so the pointers
    // stay valid.
    std::lock_guard<std::mutex> lock(liveMutex);
    for (OperationDeadline* operation : live) {
        if (!operation->cut()) continue;
        ++count;
        protocol::WriteDebugLog("Parada del servidor: se cancela en el motor: " + operation->m_what,
                                true);
    }
    return count;
}

bool operationsStopped() {
    return stopping.load();
}

}  // namespace server::db
