#pragma once
// OperationDeadline: a deadline on what the engine does on one attachment
// while the object lives (preparing, executing, fetching): once it passes,
// a watchdog thread of its own calls the engine's cancel on the attachment
// (IAttachment::cancelOperation, fb_cancel_raise), and the call that runs
// there ends with the engine's error "operation was cancelled" (isc_cancelled)
// at its next look at the attachment's state, which it takes while it
// executes and fetches. fired() tells afterwards that it was the deadline.
// The destructor stops the watchdog and, after a fire, clears a cancel the
// engine had not yet taken, so the next statement on that attachment (a
// pooled one, lent to another request) is not cancelled by it.
//
// For statements whose cost the server cannot bound from their text (free
// SQL, whose EXECUTE STATEMENT may build any text at run time).
// Threads: made and destroyed on the thread that uses the attachment.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "server/core/db/engine_thread.h"

namespace Firebird {
class IAttachment;
}

namespace server::db {

class DbTransaction;

class OperationDeadline {
  public:
    // A limit of zero (or less) sets no deadline.
    OperationDeadline(DbTransaction& transaction, std::chrono::milliseconds limit);
    ~OperationDeadline();
    OperationDeadline(const OperationDeadline&) = delete;
    OperationDeadline& operator=(const OperationDeadline&) = delete;

    // Whether the deadline passed and the engine was told to cancel.
    bool fired() const;

  private:
    void watch(std::chrono::steady_clock::time_point deadline);

    Firebird::IAttachment* m_attachment = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_done;  // with m_mutex
    bool m_finished = false;         // guarded by m_mutex
    bool m_fired = false;            // guarded by m_mutex
    EngineThread m_watchdog;
};

}  // namespace server::db
