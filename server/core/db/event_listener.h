#pragma once
// EventListener: hears the named events a database posts (POST_EVENT in a
// trigger or a procedure). The engine delivers an event after the posting
// transaction commits, to every attachment that asked for it, in this
// process or in any other, whoever wrote (a server process, free SQL, an
// administration tool); a rolled-back transaction posts nothing. The
// listener keeps one attachment of its own to the database (never lent to
// statements), asks the engine for its events there
// (IAttachment::queEvents) and asks again after every delivery.
//
// On its own thread it calls `onEvents` with the names whose counts went
// up since the last delivery (several commits may arrive as one). After it
// (re)connects it cannot know what changed while it was away (or before it
// first asked), so it then calls `onEvents` with every name and `resync`
// set. The attachment is checked every `checkInterval`; a lost or failed
// one is closed and opened again after `retryDelay`, until stop().
//
// Delivery takes a few milliseconds after the writer's commit (the engine
// sends it on the listener's auxiliary connection): a reader that must not
// miss a change in that window has to read the database itself.
// Ownership: the listener owns its attachment and thread; stop() (or the
// destructor) cancels the request, detaches and joins. `onEvents` must not
// call stop(). Threads: start(), stop() and the queries from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/core/db/db_settings.h"
#include "server/core/db/engine_thread.h"

namespace server::db {

class EventListener {
  public:
    // Names whose counts rose (every name, with resync, after a connect).
    using Handler = std::function<void(const std::vector<std::string>& names, bool resync)>;

    struct Timing {
        std::chrono::milliseconds checkInterval{3000};
        std::chrono::milliseconds retryDelay{1000};
    };

    // At most kMaxEvents names, each 1..kMaxNameLength bytes.
    static constexpr size_t kMaxEvents = 15;
    static constexpr size_t kMaxNameLength = 127;

    // Throws std::invalid_argument for names out of those bounds.
    EventListener(ConnectionParams params, std::vector<std::string> names, Handler onEvents,
                  Timing timing);
    EventListener(ConnectionParams params, std::vector<std::string> names, Handler onEvents)
        : EventListener(std::move(params), std::move(names), std::move(onEvents), Timing{}) {}
    ~EventListener();
    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;

    // Starts the thread (which connects); a second call does nothing.
    void start();
    void stop();

    // Asks the listener's thread to call `onEvents` with every name and
    // `resync` set, as after a connect, as soon as it is free (at once when
    // it waits for a delivery; with its next connect when not connected).
    // Returns at once: the caller waits for nothing of this database.
    void requestResync();

    // Whether the events are asked for on a live attachment now.
    bool listening() const;
    // Waits up to `timeout` until listening() (and the resync after the
    // connect has been handed out). Answers listening().
    bool waitListening(std::chrono::milliseconds timeout) const;
    // Deliveries received and connects made (for tests and the log).
    uint64_t deliveries() const;
    uint64_t connects() const;

  private:
    struct Shared;
    class Callback;
    void run();

    const ConnectionParams m_params;
    const std::vector<std::string> m_names;
    const Handler m_onEvents;
    const Timing m_timing;
    std::shared_ptr<Shared> m_shared;
    std::mutex m_threadMutex;
    EngineThread m_thread;  // guarded by m_threadMutex
};

// The event parameter block for the names with the counts given (one per
// name, in order): version byte 1, then per name its length byte, its bytes
// and its count as 4 bytes, least significant first. For tests and the
// listener.
std::vector<unsigned char> eventBlock(const std::vector<std::string>& names,
                                      const std::vector<uint32_t>& counts);
// The counts of a block built by eventBlock (as the engine fills it in);
// none for a block shorter than the names need.
std::vector<uint32_t> eventCounts(const std::vector<std::string>& names, const unsigned char* block,
                                  size_t length);

}  // namespace server::db
