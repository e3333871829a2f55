/*
 * Keeps a list of named callbacks and runs the matching ones when an event arrives, either from
 * the database listener that Start creates or from a direct Raise or RaiseAll. Both ways end in
 * deliver, which picks the callbacks under the mutex and runs them after releasing it. Stop is
 * final: it sets a flag that makes a later Start answer false without creating a listener.
 */
#include "server/core/context/company_events.h"

#include <utility>

#include "server/core/db/event_listener.h"

namespace server::core {

TCompanyEvents::TCompanyEvents() = default;

TCompanyEvents::~TCompanyEvents() {
    Stop();
}

const std::vector<std::string>& TCompanyEvents::Names() {
    static const std::vector<std::string> kNames = {
        std::string(kSecurityEvent),   std::string(kArticleKindsEvent),
        std::string(kCataloguesEvent), std::string(kSchemaEvent),
        std::string(kPushesEvent),     std::string(kListedNamesEvent)};
    return kNames;
}

void TCompanyEvents::Subscribe(std::string_view name, Callback callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callbacks.emplace_back(std::string(name), std::move(callback));
}

bool TCompanyEvents::Start(const server::db::ConnectionParams& params,
                           std::chrono::milliseconds wait) {
    server::db::EventListener* listener = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped) return false;
        if (!m_listener) {
            // The lambda holds a bare this pointer, so the listener must end before the object
            // does; the destructor calls Stop for that.
            m_listener = std::make_unique<server::db::EventListener>(
                params, Names(), [this](const std::vector<std::string>& names, bool resync) {
                    deliver(names, resync);
                });
            m_listener->start();
        }
        listener = m_listener.get();
    }
    return listener->waitListening(wait);
}

void TCompanyEvents::Stop() {
    std::unique_ptr<server::db::EventListener> listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        // Moved out under the lock but stopped after it: the listener's callback takes the same
        // mutex in deliver, so a stop that waited for a running delivery while holding it would
        // never return.
        listener = std::move(m_listener);
    }
    if (listener) listener->stop();
}

bool TCompanyEvents::Listening() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listener && m_listener->listening();
}

bool TCompanyEvents::WaitListening(std::chrono::milliseconds timeout) const {
    server::db::EventListener* listener = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        listener = m_listener.get();
    }
    return listener && listener->waitListening(timeout);
}

bool TCompanyEvents::Started() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listener != nullptr;
}

void TCompanyEvents::Raise(std::string_view name, bool resync) {
    deliver({std::string(name)}, resync);
}

void TCompanyEvents::RaiseAll() {
    deliver(Names(), true);
}

void TCompanyEvents::RaiseAllOnListener() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_listener) m_listener->requestResync();
}

void TCompanyEvents::deliver(const std::vector<std::string>& names, bool resync) {
    // Callbacks are copied so that one of them may call Subscribe, which takes this mutex and can
    // move the vector's elements. They run in the order of names, then of subscription.
    std::vector<Callback> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& name : names) {
            for (const auto& [subscribed, callback] : m_callbacks) {
                if (subscribed == name) due.push_back(callback);
            }
        }
    }
    for (const Callback& callback : due) callback(resync);
}

}  // namespace server::core
