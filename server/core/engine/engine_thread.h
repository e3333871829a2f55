#pragma once
// EngineThread: a joinable thread with a stack of a size the caller gives,
// for the threads that run requests (the request engine's workers and its
// detached requests). A std::thread takes the system's default stack
// (ulimit -s, 8 MiB on most systems, 2 MiB on x86-64 when unlimited),
// and the database engine prepares and runs a statement on the calling
// thread, recursing there once per term of a chain and per level of
// nesting (about 380 bytes a term of "1+1+..."; free_sql_shape.h bounds
// the text a client sends). kEngineThreadStackBytes leaves room well past
// the deepest free SQL accepted (about 1 MiB) for SQL that the database
// builds itself (EXECUTE STATEMENT of a text made in a block: a VARCHAR of
// 32 KiB needed 6 MiB); it is address space, and only the pages a request
// touches are ever used.
//
// Like std::thread: the body runs once; an exception that leaves it ends
// the program; the thread must be joined before its object goes (or the
// program ends). Move-only. Threads: one owner.

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace server::core {

inline constexpr size_t kEngineThreadStackBytes = size_t{64} << 20;

class EngineThread {
  public:
    EngineThread() = default;
    // Starts `body` on a thread with `stackBytes` of stack; throws
    // std::system_error when no thread can be made.
    explicit EngineThread(std::function<void()> body, size_t stackBytes = kEngineThreadStackBytes);
    ~EngineThread();
    EngineThread(EngineThread&& other) noexcept;
    EngineThread& operator=(EngineThread&& other) noexcept;
    EngineThread(const EngineThread&) = delete;
    EngineThread& operator=(const EngineThread&) = delete;

    bool joinable() const { return m_joinable; }
    void join();

  private:
    pthread_t m_thread{};
    bool m_joinable = false;
};

// The stack size of the calling thread (0 when the system does not say).
size_t currentThreadStackBytes();

}  // namespace server::core
