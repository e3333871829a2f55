#include "server/app/stop_bound.h"

#include <unistd.h>

#include <string>

#include "protocol/debug_log.h"
#include "server/core/db/call_bound.h"
#include "server/core/db/connect_bound.h"
#include "server/core/db/operation_deadline.h"

namespace server::app {

namespace {

// The watcher waits and makes shallow engine calls (the cancels).
constexpr size_t kWatcherStackBytes = size_t{1} << 20;

}  // namespace

StopBound::StopBound(std::chrono::seconds limit)
    : m_watcher([this, limit] { watch(limit); }, kWatcherStackBytes) {}

StopBound::~StopBound() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_stopped.notify_all();
    m_watcher.join();
}

void StopBound::watch(std::chrono::seconds limit) {
    // No stop waits for a database server that does not answer: neither a
    // connect nor any call on an attachment to it.
    server::db::abandonConnects();
    server::db::abandonCalls();
    const size_t cancelled = server::db::cancelAllOperations();
    if (cancelled > 0)
        protocol::WriteDebugLog("Parada del servidor: " + std::to_string(cancelled) +
                                    " operaciones canceladas en el motor",
                                true);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (limit.count() <= 0) return;
    if (m_stopped.wait_for(lock, limit, [this] { return m_done; })) return;
    const std::string text = "La parada del servidor no terminó en " +
                             std::to_string(limit.count()) +
                             " segundos (StopSeconds): el proceso termina sin esperar a los "
                             "pedidos y conexiones que siguen en curso.";
    protocol::WriteDebugLog(text, true);
    protocol::DebugOutput(text);
    ::_exit(1);
}

}  // namespace server::app
