#pragma once
// ShutdownSignal: the request to end the server, from SIGTERM or SIGINT
// (systemd's stop, Ctrl+C) or from inside the program (the window's stop
// command, a failed start). Once requested it stays requested.
//
// The signals are taken through a signalfd, never a handler: constructing
// the object blocks SIGTERM and SIGINT in the calling thread, and threads
// created afterwards inherit that mask, so construct it in main() before any
// other thread starts (a thread started earlier that does not block them
// would be killed by their default action). The destructor restores the
// previous mask, after taking any signal still pending.
// One object per process.
//
// Threads: waitFor, requested, signalNumber and request may be called from
// any thread, by several at once; a main loop waits with waitFor and a
// deadline, other threads call request().

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>

namespace platform {

class ShutdownSignal {
  public:
    // Throws std::system_error when the descriptors cannot be made.
    ShutdownSignal();
    ~ShutdownSignal();
    ShutdownSignal(const ShutdownSignal&) = delete;
    ShutdownSignal& operator=(const ShutdownSignal&) = delete;

    // Waits until termination is requested or `timeout` passes; answers
    // whether it has been requested. A zero timeout only looks.
    bool waitFor(std::chrono::milliseconds timeout);
    bool requested() const { return m_requested.load(); }
    // The signal that requested termination (SIGTERM, SIGINT), or 0 when the
    // request came from request() or nothing has been requested.
    int signalNumber() const { return m_signal.load(); }
    // Requests termination from inside the program; wakes every waiter.
    void request();

  private:
    // Takes whatever the signalfd holds, without waiting.
    void drainSignals();

    int m_signalFd = -1;
    int m_eventFd = -1;  // made readable once, by the first request
    sigset_t m_oldMask;
    std::mutex m_drainMutex;  // one reader of m_signalFd at a time
    std::atomic<bool> m_requested{false};
    std::atomic<int> m_signal{0};
};

}  // namespace platform
