/*
 * Runs a function on a POSIX thread whose stack size the caller picks. The constructor passes the
 * function through the heap to runBody, which frees it when the body returns. m_joinable marks a
 * thread still to be joined: a move hands the mark over, join() clears it, and destroying or
 * assigning over an object that still has it ends the program.
 */
#include "server/core/engine/engine_thread.h"

#include <exception>
#include <memory>
#include <system_error>
#include <utility>

namespace server::core {

namespace {

void* runBody(void* raw) noexcept {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
    (*body)();  // an exception here ends the program, as with std::thread
    return nullptr;
}

}  // namespace

EngineThread::EngineThread(std::function<void()> body, size_t stackBytes) {
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes))
        throw std::system_error(error, std::generic_category(), "pthread_attr_init");
    int error = pthread_attr_setstacksize(&attributes, stackBytes);
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    // The body stays with owned until the thread exists, so a failed start frees it here. A
    // refused stack size skips the creation.
    if (!error) error = pthread_create(&m_thread, &attributes, runBody, owned.get());
    pthread_attr_destroy(&attributes);
    if (error) throw std::system_error(error, std::generic_category(), "pthread_create");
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

void EngineThread::join() {
    if (!m_joinable) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    // A failed join throws with m_joinable still set, so the object still counts as holding a
    // thread.
    if (const int error = pthread_join(m_thread, nullptr))
        throw std::system_error(error, std::generic_category(), "pthread_join");
    m_joinable = false;
}

size_t currentThreadStackBytes() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

}  // namespace server::core
