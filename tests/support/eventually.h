#pragma once
// Waiting for what another process shows: a change written through one
// Server process reaches another by the database's event, some
// milliseconds later, and a loaded machine makes that longer. A test that
// reads the other process asks again until the change shows, within a
// deadline, and says how long it took (or how long it waited in vain).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace test_support {

using namespace std::chrono_literals;

// How long a change made through one process may take to show in another
// (or in the same process by another road) before a test calls it lost:
// far more than it takes on a loaded machine.
inline constexpr std::chrono::milliseconds kCrossProcessDeadline = 10s;

// Asks `probe` until it answers true, for at most `deadline` (and a bounded
// number of times); answers how long that took, or none.
inline std::optional<std::chrono::milliseconds> TimeUntil(
    const std::function<bool()>& probe, std::chrono::milliseconds deadline = kCrossProcessDeadline,
    std::chrono::milliseconds pause = 10ms) {
    const auto start = std::chrono::steady_clock::now();
    const auto took = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    };
    const long long attempts = deadline / std::max(pause, 1ms) + 2;
    for (long long attempt = 0; attempt < attempts; ++attempt) {
        if (probe()) return took();
        if (took() > deadline) break;
        std::this_thread::sleep_for(pause);
    }
    return std::nullopt;
}

// The same as an assertion: EXPECT_TRUE(Eventually(probe, "what")). Its
// message says how long it took, or that `what` did not hold within the
// deadline and how long the test waited.
inline ::testing::AssertionResult Eventually(
    const std::function<bool()>& probe, const std::string& what,
    std::chrono::milliseconds deadline = kCrossProcessDeadline) {
    const auto start = std::chrono::steady_clock::now();
    const auto took = TimeUntil(probe, deadline);
    if (took) return ::testing::AssertionSuccess() << what << " after " << took->count() << " ms";
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return ::testing::AssertionFailure() << what << ": not so after waiting " << waited.count()
                                         << " ms (deadline " << deadline.count() << " ms)";
}

}  // namespace test_support
