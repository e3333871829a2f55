/*
 * Turns blocked stop signals and requests from inside the program into one lasting flag that
 * threads can wait on. Signals arrive through a signalfd, which drainSignals() empties into
 * m_signal and request(). request() sets the flag and makes an eventfd readable, so poll also
 * wakes the threads that did not read the signal themselves.
 */
#include "platform/shutdown_signal.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace platform {
namespace {

sigset_t shutdownSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

ShutdownSignal::ShutdownSignal() {
    const sigset_t set = shutdownSignals();
    if (const int rc = pthread_sigmask(SIG_BLOCK, &set, &m_oldMask); rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot block the stop signals");
    m_signalFd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    m_eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_signalFd < 0 || m_eventFd < 0) {
        // Saved first, as the close calls may overwrite errno.
        const int err = errno;
        if (m_signalFd >= 0) ::close(m_signalFd);
        if (m_eventFd >= 0) ::close(m_eventFd);
        pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
        throw std::system_error(err, std::generic_category(), "cannot open the stop signal");
    }
}

ShutdownSignal::~ShutdownSignal() {
    // A signal left pending would be delivered once the old mask unblocks it, and its default
    // action would end the process.
    drainSignals();
    ::close(m_signalFd);
    ::close(m_eventFd);
    pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
}

void ShutdownSignal::drainSignals() {
    std::lock_guard lock(m_drainMutex);
    signalfd_siginfo info;
    while (::read(m_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        int expected = 0;
        // Only the first signal is kept, and it is stored before request() so that a waiter woken
        // by it finds the number set.
        m_signal.compare_exchange_strong(expected, static_cast<int>(info.ssi_signo));
        request();
    }
}

void ShutdownSignal::request() {
    if (m_requested.exchange(true)) return;
    const std::uint64_t one = 1;
    // The counter is never read back, so the descriptor stays readable and
    // wakes every later poll at once.
    [[maybe_unused]] const ssize_t n = ::write(m_eventFd, &one, sizeof one);
}

bool ShutdownSignal::waitFor(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        drainSignals();
        if (requested()) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_eventFd, POLLIN, 0}};
        // The cast above cuts 5.7 ms to 5, so one is added to avoid waking early and spinning; the
        // cap of one day keeps the value within int, and the loop waits again for the rest.
        const int wait = static_cast<int>(
            std::min<std::chrono::milliseconds::rep>(left.count() + 1, 24 * 60 * 60 * 1000));
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) return requested();
    }
}

}  // namespace platform
