#include "server/core/db/engine_thread.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "protocol/debug_log.h"

namespace server::db {

namespace {

void* runBody(void* raw) noexcept {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
    (*body)();  // an exception here ends the program, as with std::thread
    return nullptr;
}

// A stack smaller than asked was granted: said once.
void noteSmallerStack(size_t asked, size_t granted) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    protocol::WriteDebugLog("Hilos del motor de base de datos con " +
                            std::to_string(granted >> 20) + " MiB de pila (el sistema no da " +
                            std::to_string(asked >> 20) + " MiB)");
}

}  // namespace

EngineThread::EngineThread(std::function<void()> body, size_t stackBytes) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    const size_t asked = stackBytes;
    int error = 0;
    for (;;) {
        pthread_attr_t attributes;
        if ((error = pthread_attr_init(&attributes)))
            throw std::system_error(error, std::generic_category(), "pthread_attr_init");
        error = pthread_attr_setstacksize(&attributes, stackBytes);
        if (!error) error = pthread_create(&m_thread, &attributes, runBody, owned.get());
        pthread_attr_destroy(&attributes);
        // Refused address space: a smaller stack, never below the least.
        if ((error != EAGAIN && error != ENOMEM) || stackBytes / 2 < kEngineThreadLeastStackBytes ||
            stackBytes <= kEngineThreadLeastStackBytes)
            break;
        stackBytes /= 2;
    }
    if (error) throw std::system_error(error, std::generic_category(), "pthread_create");
    if (stackBytes != asked) noteSmallerStack(asked, stackBytes);
    owned.release();  // the thread owns it now
    m_joinable = true;
}

EngineThread::~EngineThread() {
    if (m_joinable) std::terminate();
}

EngineThread::EngineThread(EngineThread&& other) noexcept
    : m_thread(other.m_thread), m_joinable(std::exchange(other.m_joinable, false)) {}

EngineThread& EngineThread::operator=(EngineThread&& other) noexcept {
    if (m_joinable) std::terminate();
    m_thread = other.m_thread;
    m_joinable = std::exchange(other.m_joinable, false);
    return *this;
}

bool EngineThread::isCurrent() const {
    return m_joinable && pthread_equal(m_thread, pthread_self());
}

void EngineThread::join() {
    if (!m_joinable) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    if (const int error = pthread_join(m_thread, nullptr))
        throw std::system_error(error, std::generic_category(), "pthread_join");
    m_joinable = false;
}

void runOnEngineThread(const std::function<void()>& work) {
    std::exception_ptr failure;
    EngineThread thread([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread.join();
    if (failure) std::rethrow_exception(failure);
}

size_t currentThreadStackBytes() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

void releaseUnusedStack() noexcept {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    void* low = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    if (!known || !low) return;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const char here = 0;
    // A margin below this frame for the calls still to come (and a signal
    // handler's frame) before the pages given back.
    const uintptr_t top =
        (reinterpret_cast<uintptr_t>(&here) - (uintptr_t{256} << 10)) & ~(page - 1);
    const uintptr_t bottom = (reinterpret_cast<uintptr_t>(low) + page - 1) & ~(page - 1);
    if (top <= bottom) return;
    ::madvise(reinterpret_cast<void*>(bottom), top - bottom, MADV_DONTNEED);
}

}  // namespace server::db
