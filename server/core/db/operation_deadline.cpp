#include "server/core/db/operation_deadline.h"

#include "protocol/debug_log.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/fb_status.h"

namespace server::db {

namespace {

// The watchdog only waits and makes one shallow engine call.
constexpr size_t kWatchdogStackBytes = size_t{1} << 20;

}  // namespace

OperationDeadline::OperationDeadline(DbTransaction& transaction, std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return;
    m_attachment = transaction.attachmentHandle();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    m_watchdog = EngineThread([this, deadline] { watch(deadline); }, kWatchdogStackBytes);
}

OperationDeadline::~OperationDeadline() {
    if (!m_watchdog.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    m_watchdog.join();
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

void OperationDeadline::watch(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_done.wait_until(lock, deadline, [this] { return m_finished; })) return;
    m_fired = true;
    lock.unlock();
    fb::Status status;
    m_attachment->cancelOperation(status.get(), fb_cancel_raise);
    if (status.failed())
        protocol::WriteDebugLog(std::string("No se pudo cancelar la sentencia: ") +
                                status.error().what());
}

}  // namespace server::db
