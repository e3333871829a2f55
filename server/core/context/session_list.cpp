/*
 * Keeps the sessions in one vector, in the order they were added, and takes the mutex for the
 * whole of each call. A session is found by a linear search on its address.
 */
#include "server/core/context/session_list.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace server::core {

void SessionList::add(std::shared_ptr<TClient> session) {
    if (!session) throw std::invalid_argument("No session to add");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions.push_back(std::move(session));
}

bool SessionList::remove(const TClient* session) {
    std::shared_ptr<TClient> removed;  // released after the lock
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                           [session](const auto& held) { return held.get() == session; });
    if (it == m_sessions.end()) return false;
    // Moving the pointer out first keeps erase() from dropping the last reference, and so from
    // running the session's destructor, while the mutex is held.
    removed = std::move(*it);
    m_sessions.erase(it);
    return true;
}

size_t SessionList::count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessions.size();
}

std::vector<std::shared_ptr<TClient>> SessionList::snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessions;
}

void SessionList::forEach(const std::function<void(const std::shared_ptr<TClient>&)>& visit) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& session : m_sessions) visit(session);
}

std::vector<std::shared_ptr<TClient>> SessionList::takeAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The exchange leaves the list empty but usable: a second call answers an empty vector.
    return std::exchange(m_sessions, {});
}

}  // namespace server::core
