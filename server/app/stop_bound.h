#pragma once
// StopBound: the bound on the server's stop. Made when the stop begins, it
// cancels at once, in the engine, every operation that runs under a
// deadline (free SQL and the commits and rollbacks of the gateway's
// transactions, operation_deadline.h), and every connect to a database
// server (connect_bound.h), and gives up every call on an attachment to a
// server that has not answered within two seconds (call_bound.h), so the stop
// waits for none of them;
// and when the stop has not ended `limit` later (a site's trigger that
// loops in a commit the server cannot cancel, a thread that does not come
// back), it logs that it cuts the stop short and ends the process with
// code 1 without waiting for the rest. done() (or destruction) tells it
// that the stop ended in time.
// Threads: made and destroyed on the stopping thread.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "server/core/db/engine_thread.h"

namespace server::app {

inline constexpr std::chrono::seconds kDefaultStopSeconds{60};

class StopBound {
  public:
    // A limit of zero (or less) cancels the operations but never cuts.
    explicit StopBound(std::chrono::seconds limit);
    ~StopBound();
    StopBound(const StopBound&) = delete;
    StopBound& operator=(const StopBound&) = delete;

  private:
    void watch(std::chrono::seconds limit);

    std::mutex m_mutex;
    std::condition_variable m_stopped;  // with m_mutex
    bool m_done = false;                // guarded by m_mutex
    server::db::EngineThread m_watcher;
};

}  // namespace server::app
