#pragma once
// RunProcess: runs a program with an argument array, without a shell, and
// waits for it with a deadline. Used for `systemctl is-active` and by the
// program for `systemctl daemon-reload` after INSTALL.
//
// The child gets /dev/null as its standard input, output and error, the
// environment of the process, every signal unblocked and SIGTERM, SIGINT,
// SIGPIPE and SIGCHLD at their default actions (the server blocks its stop
// signals; the child must not inherit that). A child that is still running
// at the deadline is killed (SIGKILL) and reaped.
// Threads: may be called from any thread, by several at once. It waits for
// its own child only (by process id), so it does not disturb other children.

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

struct ProcessResult {
    bool started = false;   // false: the program could not be run (see error)
    bool timedOut = false;  // killed at the deadline
    int exitCode = -1;      // the exit status when it exited normally, else -1
    int signal = 0;         // the signal that ended it, else 0
    std::error_code error;  // why it did not start or could not be waited for

    bool succeeded() const { return started && !timedOut && exitCode == 0; }
};

// argv[0] is the program: looked up in PATH when it holds no '/'. An empty
// argv gives a result with error std::errc::invalid_argument.
ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

}  // namespace platform
