/*
 * Checks an object that turns request(), SIGTERM or SIGINT into one lasting state that waitFor
 * reports. While it lives, the signal is blocked in the thread that made it, so a raised one stays
 * pending until the object takes it; destruction restores the mask.
 */
#include "platform/shutdown_signal.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;

// With a null new set pthread_sigmask only reads the calling thread's mask, so SIG_BLOCK changes
// nothing here.
bool blockedHere(int signal) {
    sigset_t current;
    pthread_sigmask(SIG_BLOCK, nullptr, &current);
    return sigismember(&current, signal) == 1;
}

TEST(ShutdownSignalTest, WaitEndsAtTheDeadlineWithoutARequest) {
    ShutdownSignal shutdown;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(shutdown.waitFor(50ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 50ms);
    // A generous upper limit, so that a loaded machine does not fail the test.
    EXPECT_LT(waited, 5s);
    EXPECT_FALSE(shutdown.waitFor(0ms));
    EXPECT_FALSE(shutdown.requested());
}

TEST(ShutdownSignalTest, RequestFromAnotherThreadWakesEveryWaiter) {
    ShutdownSignal shutdown;
    bool results[2] = {false, false};
    std::thread waiters[2];
    for (int i = 0; i < 2; ++i)
        waiters[i] = std::thread([&, i] { results[i] = shutdown.waitFor(10s); });
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(20ms);
    shutdown.request();
    for (auto& t : waiters) t.join();
    // The waiters allow 10 s, so finishing within 5 s shows that request() woke them, not their
    // deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(results[0]);
    EXPECT_TRUE(results[1]);
    // Zero marks a request made by call, not by signal.
    EXPECT_EQ(shutdown.signalNumber(), 0);
    EXPECT_TRUE(shutdown.waitFor(0ms));  // stays requested
}

TEST(ShutdownSignalTest, TermAndIntRequestTermination) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ASSERT_FALSE(blockedHere(signal));
        {
            ShutdownSignal shutdown;
            EXPECT_TRUE(blockedHere(signal));
            ASSERT_EQ(::raise(signal), 0);  // pending: blocked in this thread
            EXPECT_TRUE(shutdown.waitFor(5s));
            EXPECT_EQ(shutdown.signalNumber(), signal);
        }
        EXPECT_FALSE(blockedHere(signal));  // the mask is restored
    }
}

TEST(ShutdownSignalTest, SignalPendingAtDestructionIsTakenNotDelivered) {
    {
        ShutdownSignal shutdown;
        ASSERT_EQ(::raise(SIGTERM), 0);
    }
    // Reaching this line means the signal did not end the process.
    EXPECT_FALSE(blockedHere(SIGTERM));
}

}  // namespace
}  // namespace platform
