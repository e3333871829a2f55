#pragma once
// OperationDeadline: a deadline on what the engine does on one attachment
// while the object lives (preparing, executing, fetching, a commit or a
// rollback and the triggers they run): once it passes, a watchdog thread of
// its own calls the engine's cancel on the attachment
// (IAttachment::cancelOperation, fb_cancel_raise), and the call that runs
// there ends with the engine's error "operation was cancelled" (isc_cancelled)
// at its next look at the attachment's state, which it takes while it
// executes and fetches. fired() tells afterwards that it was the deadline.
// The destructor stops the watchdog and, after a fire, clears a cancel the
// engine had not yet taken, so the next statement on that attachment (a
// pooled one, lent to another request) is not cancelled by it.
//
// For statements whose cost the server cannot bound from their text (free
// SQL, whose EXECUTE STATEMENT may build any text at run time), and the
// commit and rollback of the transactions they ran in (a site's ON
// TRANSACTION COMMIT or ROLLBACK trigger may loop).
//
// While it lives, the calls of its thread on an attachment to a server
// wait for their answer as long as the deadline allows, not the request's
// TimeOut (call_bound.h).
//
// The server's stop cancels every operation under a deadline at once
// (cancelAllOperations) and every one begun after it from its start, so
// that no such operation holds the stop up.
// Threads: made and destroyed on the thread that uses the attachment;
// cancelAllOperations from any thread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "server/core/db/call_bound.h"
#include "server/core/db/engine_thread.h"

namespace Firebird {
class IAttachment;
}

namespace server::db {

class DbTransaction;

class OperationDeadline {
  public:
    // A limit of zero (or less) sets no deadline (but the stop still cancels
    // it). `what` names the operation in the stop's log line.
    OperationDeadline(DbTransaction& transaction, std::chrono::milliseconds limit,
                      std::string what = "SQL libre");
    ~OperationDeadline();
    OperationDeadline(const OperationDeadline&) = delete;
    OperationDeadline& operator=(const OperationDeadline&) = delete;

    // Whether the deadline passed (or the stop came) and the engine was told
    // to cancel.
    bool fired() const;
    // Whether it was the stop that told the engine to cancel (not the
    // deadline): the answer says the server was stopping.
    bool stopped() const;

  private:
    friend size_t cancelAllOperations();
    void watch(std::chrono::steady_clock::time_point deadline);
    // Fires now (the stop); answers whether it had not fired yet.
    bool cut();

    Firebird::IAttachment* m_attachment = nullptr;
    const std::string m_what;
    CallBoundScope m_callBound;
    mutable std::mutex m_mutex;
    std::condition_variable m_done;  // with m_mutex
    bool m_finished = false;         // guarded by m_mutex
    bool m_cutNow = false;           // guarded by m_mutex
    bool m_fired = false;            // guarded by m_mutex
    bool m_stopped = false;          // guarded by m_mutex: fired by the stop
    EngineThread m_watchdog;
};

// The stop: cancels every operation under a deadline now, and every one
// made from now on as it starts; logs what it cut and answers how many.
size_t cancelAllOperations();
// Whether the stop has cancelled the operations (cancelAllOperations ran):
// a failure from then on may be the stop's cancel, whatever its text.
bool operationsStopped();

}  // namespace server::db
