/*
 * Bounds the time a thread can spend waiting for a database server. Each server attachment has a
 * watch in a global registry; a call stamps its start and limit there, and clears the start when
 * it ends. One watchdog thread looks through the registry and aborts the connection of a call past
 * its limit, which makes the blocked call return an error that check() turns into a lost
 * connection. Once abandonCalls() marks the stop, a short grace replaces longer limits.
 */
#include "server/core/db/call_bound.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "protocol/debug_log.h"
#include "server/core/db/connect_bound.h"
#include "server/core/db/fb_status.h"

namespace server::db {

// Every member but the two atomics is guarded by the registry's mutex.
struct CallWatch {
    // The pending call: its start (steady clock, ns; 0: none) and how long
    // it may wait (ns; 0: no bound). Written by the calling thread.
    std::atomic<int64_t> since{0};
    std::atomic<int64_t> limit{0};
    // Goes from false to true once and is never reset: an attachment given up stays so.
    std::atomic<bool> gaveUp{false};
    Firebird::IAttachment* attachment = nullptr;  // null once unwatched
    std::string database;
    std::string server;
};

namespace {

// How often the watchdog looks while attachments to servers exist: the
// margin past a call's bound.
constexpr std::chrono::milliseconds kLookEvery{200};

using Clock = std::chrono::steady_clock;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// -1: the default (DbConnectTimeout); 0: none; else milliseconds.
thread_local long long tlsBoundMs = -1;

struct Registry {
    std::mutex mutex;
    std::condition_variable changed;  // with mutex: a watch came, or the stop
    std::unordered_map<Firebird::IAttachment*, CallWatchRef> watches;
    // Copy of watches.size(), readable without the mutex.
    std::atomic<size_t> count{0};
    bool watchdogStarted = false;
    bool stopping = false;
    // When the stop began, on the same clock as CallWatch::since; has meaning only while stopping
    // is true.
    int64_t stopAt = 0;
    std::set<std::string> silentServers;  // given up during the stop
};

Registry& registry() {
    // Never destroyed: calls may still end while the process exits.
    static Registry* const kRegistry = new Registry;
    return *kRegistry;
}

// The host part of "host/port:path" (or "inet://host:path").
std::string serverOf(const std::string& database) {
    std::string rest = database;
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
    return rest.substr(0, rest.find(':'));
}

// Needs the registry's mutex held, which keeps unwatchAttachment from dropping its reference to
// the attachment during the cancel.
void giveUpLocked(Registry& all, CallWatch& watch, const char* why) {
    // Done before the early return, so a server is noted as silent even if this watch was given up
    // earlier.
    if (all.stopping) all.silentServers.insert(watch.server);
    if (watch.gaveUp.exchange(true) || !watch.attachment) return;
    // A status of its own, because giveUpAttachment runs this on a caller's thread, whose shared
    // status may still hold an error in use.
    fb::Status status;
    watch.attachment->cancelOperation(status.get(), fb_cancel_abort);
    protocol::WriteDebugLog(
        "Servidor de bases de datos " + watch.database + ": " + why + "; conexion abandonada",
        true);
}

void watchdog() {
    Registry& all = registry();
    const int64_t grace = std::chrono::nanoseconds(kStopCallGrace).count();
    std::unique_lock<std::mutex> lock(all.mutex);
    for (;;) {
        if (all.watches.empty()) {
            // With nothing to watch the thread sleeps without a timeout; a wake-up without cause
            // is harmless, as the loop tests for emptiness again.
            all.changed.wait(lock);
            continue;
        }
        const int64_t now = nowNs();
        for (auto& [handle, watch] : all.watches) {
            const int64_t since = watch->since.load(std::memory_order_acquire);
            if (since == 0 || watch->gaveUp.load()) continue;
            const int64_t limit = watch->limit.load(std::memory_order_relaxed);
            // A call begun at second 100 with a 5 s limit is due at 105. If the stop comes at 102
            // and the grace were 1 s, it is due at min(105, 102 + 1) = 103. A call begun after the
            // stop counts its grace from its own start, and one without a limit becomes due only
            // through the stop.
            int64_t due = limit > 0 ? since + limit : std::numeric_limits<int64_t>::max();
            if (all.stopping) due = std::min(due, std::max(since, all.stopAt) + grace);
            if (now >= due)
                giveUpLocked(all, *watch,
                             all.stopping && (limit == 0 || now < since + limit)
                                 ? "sin respuesta durante la parada"
                                 : "sin respuesta en el tiempo del pedido");
        }
        // The idle attachments to a server that did not answer during the
        // stop: their rollbacks and detaches would wait for it too.
        if (all.stopping && !all.silentServers.empty()) {
            for (auto& [handle, watch] : all.watches) {
                if (!watch->gaveUp.load() && watch->since.load() == 0 &&
                    all.silentServers.count(watch->server))
                    giveUpLocked(all, *watch, "sin respuesta durante la parada");
            }
        }
        all.changed.wait_for(lock, kLookEvery);
    }
}

}  // namespace

CallBoundScope::CallBoundScope(std::chrono::milliseconds bound) : m_previous(tlsBoundMs) {
    // A negative bound becomes 0 (no bound), since -1 is reserved for the default. Scopes nest:
    // each restores the value it found, so they must end in reverse order on the thread that made
    // them.
    tlsBoundMs = std::max<long long>(0, bound.count());
}

CallBoundScope::~CallBoundScope() {
    tlsBoundMs = m_previous;
}

std::chrono::milliseconds currentCallBound() {
    if (tlsBoundMs >= 0) return std::chrono::milliseconds(tlsBoundMs);
    return connectTimeout();
}

CallWatchRef watchAttachment(Firebird::IAttachment* attachment, const std::string& database) {
    auto watch = std::make_shared<CallWatch>();
    watch->attachment = attachment;
    watch->database = database;
    watch->server = serverOf(database);
    // This reference keeps the interface alive for the watchdog's cancel even after the owner has
    // detached it; unwatchAttachment gives it back.
    attachment->addRef();
    Registry& all = registry();
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        all.watches[attachment] = watch;
        all.count.store(all.watches.size());
        // Tested under the mutex, so only one watchdog is ever started. Its first lock waits until
        // this block ends, and by then the watch is in the map.
        if (!all.watchdogStarted) {
            // A plain thread: it only closes connections of the client's
            // network protocol, never runs the engine.
            std::thread(watchdog).detach();
            all.watchdogStarted = true;
        }
    }
    all.changed.notify_all();
    return watch;
}

void unwatchAttachment(const CallWatchRef& watch) {
    if (!watch) return;
    Registry& all = registry();
    Firebird::IAttachment* attachment = nullptr;
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        // Taking the pointer out under the mutex makes a second call a no-op and tells
        // giveUpLocked that nothing is left to cancel.
        attachment = std::exchange(watch->attachment, nullptr);
        if (!attachment) return;
        auto it = all.watches.find(attachment);
        if (it != all.watches.end() && it->second == watch) all.watches.erase(it);
        all.count.store(all.watches.size());
    }
    // Released outside the mutex, so that no library clean-up runs while other threads wait for
    // the registry.
    attachment->release();
}

CallWatchRef watchOf(Firebird::IAttachment* attachment) {
    Registry& all = registry();
    // A process with only embedded databases leaves here without touching the mutex.
    if (!attachment || all.count.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard<std::mutex> lock(all.mutex);
    auto it = all.watches.find(attachment);
    return it == all.watches.end() ? nullptr : it->second;
}

void giveUpAttachment(const CallWatchRef& watch) {
    if (!watch) return;
    Registry& all = registry();
    std::lock_guard<std::mutex> lock(all.mutex);
    giveUpLocked(all, *watch, "conexion perdida");
}

bool givenUp(const CallWatchRef& watch) {
    return watch && watch->gaveUp.load();
}

void BoundCall::arm() noexcept {
    const long long bound = currentCallBound().count();
    // 5000 ms is stored as 5000000000 ns. The limit goes in before the start, whose release store
    // pairs with the watchdog's acquire load: whoever sees the new start sees its limit too.
    m_watch->limit.store(bound > 0 ? bound * 1000000 : 0, std::memory_order_relaxed);
    m_watch->since.store(nowNs(), std::memory_order_release);
}

void BoundCall::disarm() noexcept {
    // A start of 0 is enough to end the watch on the call; the old limit stays but is not read
    // while no call is pending.
    m_watch->since.store(0, std::memory_order_release);
}

void BoundCall::check(fb::Status& status) {
    if (!status.failed()) return;
    // raise() must not return: the lines below use m_watch, which is null for an unwatched
    // attachment. A call that succeeded just as its attachment was given up has already passed as
    // a success above.
    if (!m_watch || !m_watch->gaveUp.load()) status.raise();
    DbError lost("Servidor de bases de datos " + m_watch->database +
                     ": no respondio a tiempo, conexion abandonada (" + status.error().what() + ")",
                 DbErrorKind::ConnectionLost);
    lost.markNoAnswer();
    throw lost;
}

void abandonCalls() {
    Registry& all = registry();
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        // A repeated call keeps the first stopAt, so it cannot lengthen the grace of pending
        // calls.
        if (all.stopping) return;
        all.stopping = true;
        all.stopAt = nowNs();
    }
    all.changed.notify_all();
}

size_t watchedAttachments() {
    return registry().count.load();
}

}  // namespace server::db
