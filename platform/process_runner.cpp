/*
 * Starts a child process, waits for it up to a deadline and gathers the outcome in one
 * ProcessResult. runProcess sets the order: SpawnSetup fixes the child's signals and standard
 * streams, waitUntil looks for the end through tryReap, and when the deadline passes SIGKILL and
 * reapBlocking finish the child. The process id is not used again once a status has been taken,
 * since the system may then give it to another process.
 */
#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// posix_spawn's attribute and file actions, destroyed on every way out.
class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawnattr_init(&m_attr);
        posix_spawn_file_actions_init(&m_actions);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        // A signal the parent ignores stays ignored across exec, so these are put back to their
        // defaults explicitly.
        for (int s : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
        posix_spawnattr_setsigmask(&m_attr, &none);
        posix_spawnattr_setsigdefault(&m_attr, &defaults);
        // Without these two flags posix_spawn ignores the mask and the default set stored above.
        posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&m_actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&m_actions, 2, "/dev/null", O_WRONLY, 0);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawnattr_t* attr() const { return &m_attr; }
    const posix_spawn_file_actions_t* actions() const { return &m_actions; }

  private:
    posix_spawnattr_t m_attr;
    posix_spawn_file_actions_t m_actions;
};

// Reaps the child without waiting; answers true when it had ended.
bool tryReap(pid_t pid, ProcessResult& result) {
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid, &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return false;
    // The wait itself failed, for example with ECHILD when there is no such child to wait for.
    // Answering true ends the caller's loop; exitCode stays -1, so succeeded() is false.
    if (rc < 0) {
        result.error = std::error_code(errno, std::generic_category());
        return true;
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return true;
}

// Blocks until the child has ended, so runProcess calls it only after SIGKILL. An interrupted wait
// is repeated.
void reapBlocking(pid_t pid, ProcessResult& result) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            result.error = std::error_code(errno, std::generic_category());
            return;
        }
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

// Waits until the child can be reaped or the deadline passes; answers
// whether it ended. A pidfd wakes the wait at the child's end; without one
// (kernels before 5.3) the wait looks every 10 milliseconds.
bool waitUntil(pid_t pid, Clock::time_point deadline, ProcessResult& result) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        // Looking at the child before the clock gives even a zero timeout one chance to find it
        // finished.
        if (tryReap(pid, result)) {
            if (pidfd >= 0) ::close(pidfd);
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The cast drops fractions, so less than a whole millisecond counts as passed.
        if (left.count() <= 0) break;
        if (pidfd >= 0) {
            // The extra millisecond makes up for rounding down: with 2.7 ms to go, left is 2 and
            // the poll lasts up to 3 ms. Its result is not needed, because the loop looks at the
            // child again.
            pollfd fd{pidfd, POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return false;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    ProcessResult result;
    if (argv.empty()) {
        result.error = std::make_error_code(std::errc::invalid_argument);
        return result;
    }
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which must stay unchanged until the spawn call
    // returns.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const auto deadline = Clock::now() + timeout;
    SpawnSetup setup;
    pid_t pid = 0;
    const int rc =
        ::posix_spawnp(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ);
    // posix_spawnp returns its error number, so errno is not consulted.
    if (rc != 0) {
        result.error = std::error_code(rc, std::generic_category());
        return result;
    }
    result.started = true;
    if (waitUntil(pid, deadline, result)) return result;
    result.timedOut = true;
    ::kill(pid, SIGKILL);
    reapBlocking(pid, result);
    // The child may have exited by itself between the last look and the kill. Its exit status is
    // dropped so that a timed-out run never carries one; signal is kept.
    result.exitCode = -1;
    return result;
}

}  // namespace platform
