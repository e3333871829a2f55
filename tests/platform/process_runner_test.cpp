/*
 * Runs real child processes through runProcess and checks the ProcessResult that comes back: exit
 * code, start failure, deadline and signal. The children are small system programs and shell
 * one-liners, so each outcome comes from a real process and is not simulated. The tests share no
 * state and can run in any order.
 */
#include "platform/process_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "platform/shutdown_signal.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(ProcessRunnerTest, ExitCodes) {
    struct Case {
        std::vector<std::string> argv;
        int exitCode;
    };
    const Case cases[] = {
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "exit 7"}, 7},
        {{"/bin/sh", "-c", "echo noise; echo more >&2; exit 0"}, 0},
        {{"sh", "-c", "read line; exit 3"}, 3},  // standard input is empty, not the test's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        const ProcessResult r = runProcess(c.argv, 10s);
        EXPECT_TRUE(r.started);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.succeeded(), c.exitCode == 0);
    }
}

TEST(ProcessRunnerTest, ArgumentsReachTheProgramUnchanged) {
    // No shell between: quotes, blanks and "$(...)" arrive as written.
    const ProcessResult r =
        runProcess({"sh", "-c", "[ \"$1\" = 'a b' ] && [ \"$2\" = '$(false)' ] && [ \"$3\" = '*' ]",
                    "sh", "a b", "$(false)", "*"},
                   10s);
    // The script joins its three comparisons with &&, so exit code 0 needs all three arguments to
    // match.
    EXPECT_TRUE(r.succeeded());
}

TEST(ProcessRunnerTest, ProgramThatCannotRun) {
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"/nonexistent/program"},
          std::vector<std::string>{"no-such-program-quiltera"}}) {
        const ProcessResult r = runProcess(argv, 10s);
        EXPECT_FALSE(r.started);
        EXPECT_EQ(r.error, std::errc::no_such_file_or_directory);
        EXPECT_FALSE(r.succeeded());
    }
    // With no argv there is no program name to look up, hence a different error from the not-found
    // cases above.
    const ProcessResult empty = runProcess({}, 10s);
    EXPECT_FALSE(empty.started);
    EXPECT_EQ(empty.error, std::errc::invalid_argument);
}

TEST(ProcessRunnerTest, ChildStillRunningAtTheDeadlineIsKilled) {
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = runProcess({"sleep", "30"}, 100ms);
    // Far below the 30 s sleep, so the call cannot have waited for the child's own end, yet wide
    // enough for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_FALSE(r.succeeded());
}

TEST(ProcessRunnerTest, ChildDoesNotInheritTheBlockedStopSignals) {
    ShutdownSignal shutdown;  // blocks SIGTERM in this thread
    // A blocked signal mask survives fork and exec. If the child kept it, the TERM it sends itself
    // would stay pending and the shell would go on to exit 0.
    const ProcessResult r = runProcess({"sh", "-c", "kill -TERM $$; exit 0"}, 10s);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_FALSE(shutdown.requested());
}

}  // namespace
}  // namespace platform
