#pragma once
// EngineThread: the one way the server makes a thread that may call into the
// database engine (the request engine's workers, its detached requests and
// scheduler, the listeners' I/O and frame threads, company start, the
// friends' replay, the terminals, the event listener). A std::thread takes
// the system's default stack (ulimit -s, 8 MiB on most systems), and the
// embedded engine prepares and runs a statement on the calling thread,
// recursing there once per term of an expression and once per level of a
// procedure's or trigger's call; the engine ends a call deeper than its own
// limit (1,000 levels of one procedure: "Too many concurrent executions of
// the same request") with its error, but never looks at the stack, so a
// thread whose stack runs out first ends the whole process.
//
// Measured on the engine at that limit (one procedure calling itself 1,000
// levels deep, each level one expression of about 2,000 terms, the most
// free SQL lets one text hold): a chain of "+" took 250 MB of stack, a
// chain of "||" on VARCHAR(32000) 2.4 GB. kEngineThreadStackBytes holds
// both, where the host allows it. It is address space: only the pages a
// thread touches take memory, and releaseUnusedStack() gives back what a
// deep request touched. Every engine thread gets the same size,
// engineThreadStackBytes(), decided once at start from the host's limits
// (engine_stack_plan.h); a thread the system refuses it is not made (no
// thread takes more than its share and leaves the later ones nothing).
// What passes the gateway's bounds fits the size granted
// (server/staff/gateway/free_sql_shape.h).

// Like std::thread: the body runs once; an exception that leaves it ends
// the program; the thread must be joined before its object goes (or the
// program ends). Move-only. Threads: one owner.

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace server::db {

// The most and the least an engine thread's stack may be given.
inline constexpr size_t kEngineThreadStackBytes = size_t{4} << 30;
inline constexpr size_t kEngineThreadLeastStackBytes = size_t{16} << 20;

// The stack every engine thread gets (kEngineThreadStackBytes until set).
size_t engineThreadStackBytes();
// Sets it, within the bounds above; before the first engine thread.
void setEngineThreadStackBytes(size_t bytes);

class EngineThread {
  public:
    EngineThread() = default;
    // Starts `body` on a thread with `stackBytes` of stack (0:
    // engineThreadStackBytes()); throws std::system_error when the thread
    // cannot be made.
    explicit EngineThread(std::function<void()> body, size_t stackBytes = 0);
    ~EngineThread();
    EngineThread(EngineThread&& other) noexcept;
    EngineThread& operator=(EngineThread&& other) noexcept;
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    bool joinable() const { return m_joinable; }
    // Whether the calling thread is this one.
    bool isCurrent() const;
    void join();

  private:
    pthread_t m_thread{};
    bool m_joinable = false;
};

// Runs `work` on an EngineThread and waits for it: for a thread of the
// system's stack (the program's main thread) with engine work to do. An
// exception of `work` comes back out of this call.
void runOnEngineThread(const std::function<void()>& work);

// The stack size of the calling thread (0 when the system does not say).
size_t currentThreadStackBytes();

// Gives the system back the pages of the calling thread's stack below the
// caller's frame (a worker between two requests: what a deep one touched
// is memory no longer used). Does nothing on a thread whose stack the
// system does not describe.
void releaseUnusedStack() noexcept;

}  // namespace server::db
