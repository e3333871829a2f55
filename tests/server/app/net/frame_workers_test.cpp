// FrameWorkers: the tasks of one peer take at most its share of the
// threads; the others' tasks run meanwhile, and its own wait their turn.

#include "server/app/net/frame_workers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace server::net {
namespace {

using namespace std::chrono_literals;

// A gate the tasks wait at until it opens (each wait bounded).
class Gate {
  public:
    void open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // A task arrives and waits for the gate (at most 10 s).
    void pass() {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait_for(lock, 10s, [this] { return m_open; });
        --m_waiting;
        ++m_passed;
        m_changed.notify_all();
    }
    // Waits until `count` tasks wait at the gate (or passed it), 5 s at most.
    bool reached(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_waiting + m_passed >= count; });
    }
    int waiting() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }
    bool allPassed(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_passed == count; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
    int m_passed = 0;
};

TEST(FrameWorkers, OnePeersTasksLeaveThreadsForTheOthers) {
    FrameWorkers workers(4);
    EXPECT_EQ(workers.share(), 2);
    Gate held;
    // Six long tasks of one peer: two run, four wait their turn.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(workers.post("10.0.0.1", [&held] { held.pass(); }));
    ASSERT_TRUE(held.reached(2));
    // Another peer's task runs at once, though it came after them.
    Gate other;
    other.open();
    ASSERT_TRUE(workers.post("10.0.0.2", [&other] { other.pass(); }));
    EXPECT_TRUE(other.allPassed(1));
    EXPECT_EQ(held.waiting(), 2);
    held.open();
    EXPECT_TRUE(held.allPassed(6));
}

}  // namespace
}  // namespace server::net
