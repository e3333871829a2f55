#pragma once
// FrameWorkers: the threads that read requests out of frames for the
// connections (decoding, inflating, building datasets), so that a large or
// compressed frame never holds an I/O thread, and a client whose frame is
// being read never delays the answers of the others.
//
// A connection hands at most one frame at a time (it reads nothing more
// until its handler has returned), so the queue holds at most one task per
// open connection. Each task comes with its peer's key (its address): the
// tasks of one peer run on at most half the threads (at least one), so the
// frames of one peer, however many its connections, always leave threads
// for the others. Tasks start in the order they came, but for those whose
// peer has its share running, which wait for one of them to end. An idle
// thread sleeps on a condition variable (it waits for work, not for an
// outcome).
//
// Ownership: each task owns what it captures; tasks still queued at stop()
// are dropped without running.
// Threads: post() from any thread; stop() (idempotent) from the owner's,
// not from a task.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/core/db/engine_thread.h"

namespace server::net {

class FrameWorkers {
  public:
    explicit FrameWorkers(int threads);
    // stop().
    ~FrameWorkers();
    FrameWorkers(const FrameWorkers&) = delete;
    FrameWorkers& operator=(const FrameWorkers&) = delete;

    // Queues the task of the peer `key`; false (the task dropped) once
    // stopping.
    bool post(const std::string& key, std::function<void()> task);
    // The most tasks of one peer that run at once.
    int share() const { return m_share; }
    // No more tasks; the running ones end, the queued ones are dropped.
    void stop();

  private:
    struct Task {
        std::string key;
        std::function<void()> run;
    };
    void run();
    // The first queued task whose peer is under its share; end when none.
    // Needs m_mutex.
    std::deque<Task>::iterator nextRunnable();

    const int m_share;
    std::mutex m_mutex;
    // A task came, or one ended (its peer may run another).
    std::condition_variable m_arrived;                // with m_mutex
    std::deque<Task> m_tasks;                         // guarded by m_mutex
    std::map<std::string, int> m_running;             // guarded by m_mutex: by peer
    bool m_stopping = false;                          // guarded by m_mutex
    std::vector<server::db::EngineThread> m_threads;  // made by the constructor
};

}  // namespace server::net
