#pragma once
// SessionList: every client session of the client listener, which adds a
// session when its connection opens and removes it when it closes. Pushes
// walk it to reach the logged-in sessions of a company.
//
// Ownership: the list holds std::shared_ptr<TClient>; a session removed
// from the list lives on while a job or a push still holds it.
// Threads: every member may be called from any thread. ForEach holds the
// list's lock while it calls the visitor, so a visitor that sends takes the
// session's send lock inside the list's lock (the one allowed order); a
// visitor must not call back into the list.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "server/core/context/client.h"

namespace server::core {

class SessionList {
  public:
    SessionList() = default;
    SessionList(const SessionList&) = delete;
    SessionList& operator=(const SessionList&) = delete;

    void add(std::shared_ptr<TClient> session);
    // Answers whether the session was in the list.
    bool remove(const TClient* session);
    size_t count() const;
    std::vector<std::shared_ptr<TClient>> snapshot() const;
    // Calls visit for every session in list order, under the list's lock.
    void forEach(const std::function<void(const std::shared_ptr<TClient>&)>& visit) const;
    // Drops every session (shut-down); answers them so the caller can log
    // them out and close their connections outside the lock.
    std::vector<std::shared_ptr<TClient>> takeAll();

  private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<TClient>> m_sessions;  // guarded by m_mutex
};

}  // namespace server::core
