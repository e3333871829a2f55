#pragma once
// FrameWorkers: the threads that read requests out of frames for the
// connections (decoding, inflating, building datasets), so that a large or
// compressed frame never holds an I/O thread, and a client whose frame is
// being read never delays the answers of the others.
//
// A connection hands at most one frame at a time (it reads nothing more
// until its handler has returned), so the queue holds at most one task per
// open connection; tasks start in the order they came. An idle thread
// sleeps on a condition variable (it waits for work, not for an outcome).
//
// Ownership: each task owns what it captures; tasks still queued at stop()
// are dropped without running.
// Threads: post() from any thread; stop() (idempotent) from the owner's,
// not from a task.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace server::net {

class FrameWorkers {
  public:
    explicit FrameWorkers(int threads);
    // stop().
    ~FrameWorkers();
    FrameWorkers(const FrameWorkers&) = delete;
    FrameWorkers& operator=(const FrameWorkers&) = delete;

    // Queues the task; false (the task dropped) once stopping.
    bool post(std::function<void()> task);
    // No more tasks; the running ones end, the queued ones are dropped.
    void stop();

  private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_arrived;          // with m_mutex
    std::deque<std::function<void()>> m_tasks;  // guarded by m_mutex
    bool m_stopping = false;                    // guarded by m_mutex
    std::vector<std::thread> m_threads;         // made by the constructor
};

}  // namespace server::net
