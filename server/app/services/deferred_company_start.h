#pragma once
// DeferredCompanyStarts: the companies whose database could not be reached
// when the server started (a Firebird server that starts after this one, a
// network that is not up yet). Each is listed as not started
// (TCompanyStructure::Started) and gets a thread of its own that tries its
// start again, after a pause that doubles from `firstPause` up to
// `longestPause`, until the start succeeds or the server stops; so no
// company waits for another. A request that waits for such a company asks
// for a try at once (TCompanyStructure::WakeStart), at most one every
// `firstPause`. A failed try is logged when its text differs from the one
// before.
//
// Ownership: the object owns the threads; the companies outlive it (stop()
// before the company list goes). The wakers it gives the companies hold its
// shared state, so a late wake finds no freed object.
// Threads: add() on the start-up thread; requestStop() and join() on the
// stopping thread; the attempt runs on the company's thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "server/app/services/company_start.h"
#include "server/core/db/engine_thread.h"

namespace server::app {

class DeferredCompanyStarts {
  public:
    struct Options {
        std::chrono::milliseconds firstPause{1000};
        std::chrono::milliseconds longestPause{10000};
    };
    // One try of the company's start: throws when it failed (tried again).
    using Attempt = std::function<void(const PendingCompany&)>;

    DeferredCompanyStarts() : DeferredCompanyStarts(Options{}) {}
    explicit DeferredCompanyStarts(Options options);
    // requestStop() and join().
    ~DeferredCompanyStarts();
    DeferredCompanyStarts(const DeferredCompanyStarts&) = delete;
    DeferredCompanyStarts& operator=(const DeferredCompanyStarts&) = delete;

    // Starts the company's thread; its first try comes after firstPause (or
    // at a request's wake), at once when the company was never tried
    // (PendingCompany::tried). Nothing after requestStop().
    void add(PendingCompany pending, Attempt attempt);
    // No try begins from now on; the waits end at once.
    void requestStop();
    // Whether requestStop() was called (an attempt looks before each step).
    bool stopping() const;
    // Waits for every thread (a try under way ends first).
    void join();

  private:
    struct State;
    void run(size_t index, PendingCompany pending, Attempt attempt);

    const Options m_options;
    std::shared_ptr<State> m_state;
    std::vector<server::db::EngineThread> m_threads;  // the start-up, then the stopping thread
};

}  // namespace server::app
