#pragma once
// ReplyMemory: what the reply a thread is building holds in memory, told to
// whoever counts it. The request engine makes one for each client request
// it runs (counted against the server's request memory, see
// request_dispatcher.h) and makes it the thread's current one while the
// request runs; the statement loader (load_dataset.h) tells it what the
// rows of a result take as they come, from the first one, so a reply being
// built is bounded before it is whole, not once it is handed to the
// connection.
// Threads: each thread has its own current one; a ReplyMemory is used by
// the thread that runs its request only.

#include <cstddef>

namespace server::db {

class ReplyMemory {
  public:
    virtual ~ReplyMemory() = default;

    // The reply being built takes `bytes` more. Throws when it may not (the
    // thrower's exception ends the request; the counter says how it is
    // answered).
    virtual void grow(size_t bytes) = 0;

    // The request being run holds `bytes` more besides its reply (a copy of
    // a statement parameter's value), counted like the reply until the
    // request ends. Throws when it may not. By default as grow.
    virtual void holdForRequest(size_t bytes) { grow(bytes); }

    // The thread's current one; none outside a counted request.
    static ReplyMemory* current();

    // Makes `memory` (may be none) the thread's current one for the
    // scope's life, and the previous one again after it.
    class Scope {
      public:
        explicit Scope(ReplyMemory* memory);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        ReplyMemory* m_previous;
    };
};

}  // namespace server::db
