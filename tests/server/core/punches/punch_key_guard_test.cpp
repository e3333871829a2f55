#include "server/core/punches/punch_key_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace server::core {
namespace {

using namespace std::chrono_literals;

TEST(PunchKeyGuard, SecondClaimOfAKeyWaitsForTheFirstToEnd) {
    PunchKeyGuard guard;
    auto first = guard.claim({{10, 1000}}, 1s);
    ASSERT_TRUE(first);
    // Another key is free at once; the same key is not while it is held.
    EXPECT_TRUE(guard.claim({{11, 1000}}, 0ms));
    EXPECT_TRUE(guard.claim({{10, 2000}}, 0ms));
    EXPECT_FALSE(guard.claim({{10, 1000}}, 20ms));

    std::atomic<bool> released{false};
    auto waiter = std::async(std::launch::async, [&] {
        auto second = guard.claim({{10, 1000}}, 10s);
        return second.has_value() && released.load();
    });
    std::this_thread::sleep_for(50ms);
    released = true;
    first.reset();  // the first writer's object ends
    EXPECT_TRUE(waiter.get());
    EXPECT_EQ(guard.heldCount(), 0u);
}

TEST(PunchKeyGuard, ATimedOutClaimHoldsNothing) {
    PunchKeyGuard guard;
    auto held = guard.claim({{5, 5}}, 1s);
    ASSERT_TRUE(held);
    // Keys before the busy one are let go again.
    EXPECT_FALSE(guard.claim({{1, 1}, {2, 2}, {5, 5}, {9, 9}}, 20ms));
    EXPECT_EQ(guard.heldCount(), 1u);
    EXPECT_TRUE(guard.claim({{1, 1}, {2, 2}, {9, 9}}, 0ms));
    // Repeats count once; a moved claim releases once.
    auto repeated = guard.claim({{3, 3}, {3, 3}}, 0ms);
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->keys().size(), 1u);
    PunchKeyGuard::Claim moved = std::move(*repeated);
    repeated.reset();
    EXPECT_EQ(guard.heldCount(), 2u);
    moved.release();
    EXPECT_EQ(guard.heldCount(), 1u);
}

// Writers that claim overlapping sets in opposite orders never wait for
// each other in a circle.
TEST(PunchKeyGuard, OverlappingSetsInAnyOrderDoNotDeadlock) {
    PunchKeyGuard guard;
    const std::vector<PunchKey> forward = {{1, 1}, {2, 2}, {3, 3}};
    const std::vector<PunchKey> backward = {{3, 3}, {2, 2}, {1, 1}};
    std::vector<std::future<int>> writers;
    for (int w = 0; w < 8; ++w) {
        writers.push_back(std::async(std::launch::async, [&, w] {
            int got = 0;
            for (int round = 0; round < 200; ++round) {
                auto claim = guard.claim(w % 2 ? forward : backward, 5s);
                if (claim) ++got;
            }
            return got;
        }));
    }
    for (auto& w : writers) EXPECT_EQ(w.get(), 200);
    EXPECT_EQ(guard.heldCount(), 0u);
}

}  // namespace
}  // namespace server::core
