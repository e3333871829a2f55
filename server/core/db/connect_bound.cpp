#include "server/core/db/connect_bound.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "server/core/db/call_bound.h"
#include "server/core/db/db_error.h"

namespace server::db {
namespace {

// Beyond the library's own bound: its answer, when it gives one, says more.
constexpr std::chrono::seconds kWaitMargin{1};
// Calls left in the library at most: a host that drops the attempts keeps
// each for the kernel's retries, and retries (the event listener's every
// second) would otherwise pile threads up for as long.
constexpr size_t kMostInFlight = 128;

std::atomic<long long> g_timeoutSeconds{kDefaultConnectTimeout.count()};

// One call: filled by its thread, read by its caller.
struct Call {
    bool done = false;    // guarded by Connects::mutex
    bool gaveUp = false;  // the caller left; guarded by Connects::mutex
    std::exception_ptr failure;
};

struct Connects {
    std::mutex mutex;
    std::condition_variable changed;  // with mutex: a call came back, or abandon
    bool abandoned = false;           // guarded by mutex
    size_t inFlight = 0;              // guarded by mutex
};

Connects& connects() {
    // Never destroyed: a call left behind may come back during the exit.
    static Connects* const kConnects = new Connects;
    return *kConnects;
}

}  // namespace

void setConnectTimeout(std::chrono::seconds timeout) {
    g_timeoutSeconds.store(std::max<long long>(1, timeout.count()));
}

std::chrono::seconds connectTimeout() {
    return std::chrono::seconds(g_timeoutSeconds.load());
}

void abandonConnects() {
    Connects& all = connects();
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        all.abandoned = true;
    }
    all.changed.notify_all();
}

bool connectsAbandoned() {
    Connects& all = connects();
    std::lock_guard<std::mutex> lock(all.mutex);
    return all.abandoned;
}

size_t connectsInFlight() {
    Connects& all = connects();
    std::lock_guard<std::mutex> lock(all.mutex);
    return all.inFlight;
}

void detail::runWithinBound(const std::string& server, std::function<void()> work,
                            std::function<void()> abandoned, std::chrono::milliseconds wait) {
    Connects& all = connects();
    const std::string stopping =
        "Servidor de bases de datos " + server + ": conexión abandonada, el servidor se detiene";
    auto call = std::make_shared<Call>();
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        if (all.abandoned) throw DbError(stopping, DbErrorKind::ConnectionLost);
        if (all.inFlight >= kMostInFlight)
            throw DbError("Servidor de bases de datos " + server +
                              ": demasiadas llamadas sin respuesta en curso",
                          DbErrorKind::ConnectionLost);
        ++all.inFlight;
    }
    try {
        // A plain thread: only the client's network protocol runs on it,
        // never the engine (engine_thread.h).
        std::thread([&all, call, work = std::move(work), abandoned = std::move(abandoned)] {
            std::exception_ptr failure;
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            bool orphan = false;
            {
                std::lock_guard<std::mutex> lock(all.mutex);
                call->done = true;
                orphan = call->gaveUp;
                if (!orphan) call->failure = failure;
            }
            all.changed.notify_all();
            if (orphan) {
                try {
                    abandoned();
                } catch (...) {
                    // Closed as far as it could be; nobody is left to tell.
                }
            }
            std::lock_guard<std::mutex> lock(all.mutex);
            --all.inFlight;
        }).detach();
    } catch (const std::system_error& e) {
        std::lock_guard<std::mutex> lock(all.mutex);
        --all.inFlight;
        throw DbError("Servidor de bases de datos " + server + ": sin hilo para la llamada (" +
                          e.what() + ")",
                      DbErrorKind::ConnectionLost);
    }
    std::unique_lock<std::mutex> lock(all.mutex);
    all.changed.wait_for(lock, wait, [&] { return call->done || all.abandoned; });
    if (call->done) {
        if (call->failure) std::rethrow_exception(call->failure);
        return;
    }
    call->gaveUp = true;
    if (all.abandoned) {
        DbError left(stopping, DbErrorKind::ConnectionLost);
        left.markNoAnswer();
        throw left;
    }
    DbError silent("Servidor de bases de datos " + server + ": no respondió en " +
                       std::to_string(wait.count()) + " ms",
                   DbErrorKind::ConnectionLost);
    silent.markNoAnswer();
    throw silent;
}

void* detail::openWithinBound(const std::string& server, std::function<void*()> open,
                              std::function<void(void*)> close) {
    // The caller's own bound on its calls may be shorter (a request's
    // TimeOut, call_bound.h): it waits no longer than that.
    std::chrono::milliseconds wait = connectTimeout() + kWaitMargin;
    if (const auto bound = currentCallBound(); bound.count() > 0) wait = std::min(wait, bound);
    // What the call opens, read by the caller when it waited, else closed
    // on the call's thread.
    auto opened = std::make_shared<void*>(nullptr);
    runWithinBound(
        server, [opened, open = std::move(open)] { *opened = open(); },
        [opened, close = std::move(close)] {
            if (*opened) close(*opened);
        },
        wait);
    return *opened;
}

}  // namespace server::db
