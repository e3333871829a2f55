// RequestMemoryBudget: of the takers that already hold part of the memory
// (replies half built), one at a time waits for more; the others are refused
// at once, and what they give back lets the one waiting finish.

#include "server/app/net/request_memory_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace server::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits (bounded) until a holder waits in the budget.
bool holderWaiting(const RequestMemoryBudget& budget) {
    const auto until = Clock::now() + 5s;
    while (!budget.holderWaits() && Clock::now() < until) std::this_thread::sleep_for(1ms);
    return budget.holderWaits();
}

TEST(RequestMemoryBudget, OneHolderWaitsAndTheOthersGiveWayToIt) {
    RequestMemoryBudget budget(100);
    // Three replies of 60 each, half built: 30 + 30 + 30 of the 100.
    ASSERT_TRUE(budget.take(30));
    ASSERT_TRUE(budget.take(30));
    ASSERT_TRUE(budget.take(30));
    // The first to need more waits for it.
    auto first = std::async(std::launch::async,
                            [&] { return budget.takeWhileHolding(30, Clock::now() + 10s); });
    ASSERT_TRUE(holderWaiting(budget));
    // The second needs more too: refused at once (it must not wait as well).
    const auto asked = Clock::now();
    EXPECT_FALSE(budget.takeWhileHolding(30, Clock::now() + 5s));
    EXPECT_LT(Clock::now() - asked, 1s);
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
    // Refused, it gives back what it held; the first then finishes.
    budget.give(30);
    ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(first.get());
    EXPECT_EQ(budget.available(), 10u);
    // With none waiting, the next holder may wait again, bounded by its deadline.
    const auto before = Clock::now();
    EXPECT_FALSE(budget.takeWhileHolding(30, Clock::now() + 100ms));
    EXPECT_GE(Clock::now() - before, 100ms);
    EXPECT_TRUE(budget.takeWhileHolding(10, Clock::now()));
    EXPECT_EQ(budget.available(), 0u);
}

}  // namespace
}  // namespace server::net
