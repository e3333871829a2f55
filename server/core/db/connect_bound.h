#pragma once
// The bound on opening a connection to a database server. Every attachment
// this process makes to a Firebird server (a database named "host:path", a
// service manager on a host: the companies' pools, the listeners of their
// events, the schema and database builds, backups, restores and node
// packages) goes through openWithinBound, so one setting bounds them all.
//
// The client library is told to give up after connectTimeout() (it does
// for a server that accepts the connection and never answers), but it
// does not bound the TCP connect itself: a host that is off, or a firewall
// that drops the attempts, holds it for the kernel's retries (two minutes
// and more). So the call runs on a thread of its own, and its caller waits
// for it no longer than the bound (and a second), nor than its own bound
// on its calls (the table of roads in call_bound.h): then it fails with
// DbError (ConnectionLost, noAnswer) and leaves that thread to end by
// itself; what the call opens after all is closed there. The calls on a
// service manager of a server (database_service.h), which cannot be cut
// from another thread, run the same way (runWithinBound). At most 128 such
// calls stay in the library at once; past them a call fails at once.
//
// abandonConnects() (the process stops) ends every such wait at once and
// refuses every later connect to a server: no stop waits for one. A thread
// still inside the client library keeps the library's own clean-up at exit
// waiting for it, so a process whose connectsInFlight() is not zero ends
// with _exit once its orderly stop is done.
// Threads: any.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace server::db {

inline constexpr std::chrono::seconds kDefaultConnectTimeout{15};

// Process-wide; values below one second are raised to one.
void setConnectTimeout(std::chrono::seconds timeout);
std::chrono::seconds connectTimeout();

// Ends the waits under way (their callers get DbError) and refuses every
// later connect to a server; for the process's stop. For good.
void abandonConnects();
// Whether abandonConnects() was called: no connect to a server is made
// any more.
bool connectsAbandoned();
// Connect calls that have not come back from the client library, whether
// or not anyone still waits for them.
size_t connectsInFlight();

namespace detail {

// Runs `work` (a call of the client library to `server`) on a thread of
// its own and waits for it at most `wait`; rethrows what it threw. Throws
// DbError (ConnectionLost, marked noAnswer when the wait passed) when the
// wait passed or the calls were abandoned first; `abandoned` then runs on
// that thread once `work` has come back.
void runWithinBound(const std::string& server, std::function<void()> work,
                    std::function<void()> abandoned, std::chrono::milliseconds wait);

// Runs `open` (a call of the client library that opens a connection to
// `server`, answering the opened object or throwing) on a thread of its
// own and waits for it within the bound. Answers what it opened, or
// rethrows what it threw; throws DbError (ConnectionLost) when the bound
// passed or the connects were abandoned first, and `close` then gets what
// the call opens, if it does, on that thread.
void* openWithinBound(const std::string& server, std::function<void*()> open,
                      std::function<void(void*)> close);

}  // namespace detail

// Typed form of the above for an interface of the client library.
template <class T>
T* openWithinBound(const std::string& server, std::function<T*()> open,
                   std::function<void(T*)> close) {
    return static_cast<T*>(detail::openWithinBound(
        server, [open = std::move(open)]() -> void* { return open(); },
        [close = std::move(close)](void* opened) { close(static_cast<T*>(opened)); }));
}

}  // namespace server::db
