#pragma once
// TCompanyEvents: what a company hears of the changes made to its main
// database by anyone: this process, another server process of the company,
// another company of this process naming the same database, free SQL,
// an administration tool. The schema's own triggers post a named event in
// every transaction that writes a table whose contents a process keeps in
// memory, and a database trigger posts one for every schema change (names
// below); the engine delivers them after the commit to every listening
// attachment. The company listens on an attachment of its own
// (server::db::EventListener) and calls the callbacks subscribed to each
// name on the listener's thread, so that what is kept is dropped or read
// again before the next request that reads it.
//
// A callback also runs once for every name when the listener (re)connects
// (resync): whatever changed while nobody listened is unknown. Callbacks
// must be quick or do their work on the listener's thread only (they must
// not wait for a request). A change reaches the callbacks a few
// milliseconds after its commit (README, "Running a company on a Firebird
// server").
//
// Ownership: the company owns its events; Stop() (the company's destructor)
// ends the listener before the subscribers go. Threads: every member from
// any thread; callbacks run without the subscription lock.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/db/change_events.h"
#include "server/core/db/db_settings.h"

namespace server::db {
class EventListener;
}

namespace server::core {

// The event names (change_events.h), as the company's code names them.
using server::db::kArticleKindsEvent;
using server::db::kCataloguesEvent;
using server::db::kListedNamesEvent;
using server::db::kPushesEvent;
using server::db::kSchemaEvent;
using server::db::kSecurityEvent;

class TCompanyEvents {
  public:
    // resync: called for the (re)connect of the listener, not for a commit.
    using Callback = std::function<void(bool resync)>;

    TCompanyEvents();
    ~TCompanyEvents();
    TCompanyEvents(const TCompanyEvents&) = delete;
    TCompanyEvents& operator=(const TCompanyEvents&) = delete;

    // Every name above.
    static const std::vector<std::string>& Names();

    // Adds a callback for the name (one of Names()). Subscriptions stay for
    // the company's life.
    void Subscribe(std::string_view name, Callback callback);

    // Starts listening on the database (once; later calls do nothing) and
    // waits up to `wait` until the listener asks for its events. Answers
    // whether it listens.
    bool Start(const server::db::ConnectionParams& params, std::chrono::milliseconds wait);
    void Stop();
    // Whether the events are asked for on a live attachment.
    bool Listening() const;
    bool WaitListening(std::chrono::milliseconds timeout) const;
    // Whether the company listens at all (started and not stopped): what is
    // kept for it may be kept on a shared database.
    bool Started() const;

    // Calls the callbacks of `name` as a delivery would (tests; and a
    // writer of this process that must not wait for the delivery).
    void Raise(std::string_view name, bool resync = false);
    // Every name at once, as a resync: after free SQL of this process
    // committed, whose effect nobody can tell. On the calling thread.
    void RaiseAll();
    // The same on the listener's thread, as soon as it is free (with its
    // next connect when it is not connected); returns at once. Nothing when
    // not started. For another company's free SQL: the caller waits for
    // nothing of this company's database.
    void RaiseAllOnListener();

  private:
    void deliver(const std::vector<std::string>& names, bool resync);

    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, Callback>> m_callbacks;  // guarded by m_mutex
    std::unique_ptr<server::db::EventListener> m_listener;      // guarded by m_mutex
    bool m_stopped = false;                                     // guarded by m_mutex
};

}  // namespace server::core
