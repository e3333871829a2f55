// The login lane: its bounds (running, waiting from one address, waiting
// in all) and its order (the address that asked least first), on jobs
// without sessions and an injected time.
#include "server/core/engine/login_lane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/core/engine/process_manager.h"

namespace server::core {
namespace {

using namespace std::chrono_literals;
using TimePoint = LoginLane::TimePoint;

struct Lane {
    explicit Lane(LoginLaneSettings settings) : lane(settings) {}
    // Adds a job from the address; answers the sequence of the job answered
    // busy, or -1.
    int add(const std::string& address, TimePoint at = TimePoint{} + 1h) {
        auto job = std::make_shared<TProcessJob>();
        job->Sequence = next++;
        auto refused = lane.add(std::move(job), address, at);
        return refused ? static_cast<int>(refused->Sequence) : -1;
    }
    int take() {
        auto job = lane.take();
        return job ? static_cast<int>(job->Sequence) : -1;
    }
    LoginLane lane;
    uint64_t next = 0;
};

TEST(LoginLane, AnAddressPastItsWaitingBoundIsAnsweredBusyAtOnce) {
    Lane l({.running = 1, .pending = 10, .perAddress = 2});
    EXPECT_EQ(l.add("a"), -1);
    EXPECT_EQ(l.add("a"), -1);
    EXPECT_EQ(l.add("a"), 2);  // the third of one address
    EXPECT_EQ(l.add("b"), -1);
    EXPECT_EQ(l.lane.waiting(), 3u);
    // Once one of its own has started, the address may wait again.
    EXPECT_EQ(l.take(), 3);   // b asked least
    EXPECT_EQ(l.take(), -1);  // one runs at once
    l.lane.finished();
    EXPECT_EQ(l.take(), 0);
    l.lane.finished();
    EXPECT_EQ(l.add("a"), -1);
}

// Full, the lane answers busy the request that ranks last: of the address
// with the most waiting, then with the most attempts in the window, then
// the newest (the newcomer itself when all rank alike).
TEST(LoginLane, AFullLaneRefusesWhomeverAsksMost) {
    struct Case {
        const char* what;
        std::vector<std::string> before;  // in arrival order, filling the lane
        std::string newcomer;
        int refused;  // sequence
    };
    const Case cases[] = {
        {"all alike: the newcomer", {"a", "b", "c"}, "d", 3},
        {"an address with two waiting", {"a", "a", "b"}, "d", 1},
        {"the newcomer's own address waits already", {"a", "b", "c"}, "a", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lane l({.running = 1, .pending = 3, .perAddress = 2});
        for (const std::string& address : c.before) ASSERT_EQ(l.add(address), -1);
        EXPECT_EQ(l.add(c.newcomer), c.refused);
        EXPECT_EQ(l.lane.waiting(), 3u);
    }
    // An address that asked three times (its third refused at once) ranks
    // after one that asks once, also with one waiting each.
    Lane l({.running = 1, .pending = 2, .perAddress = 1});
    EXPECT_EQ(l.add("a"), -1);
    EXPECT_EQ(l.add("a"), 1);
    EXPECT_EQ(l.add("a"), 2);
    EXPECT_EQ(l.add("b"), -1);
    EXPECT_EQ(l.add("c"), 0);  // a's one waiting goes
    EXPECT_EQ(l.take(), 3);
}

TEST(LoginLane, TheAddressThatAskedLeastRunsFirstAndAttemptsAgeOut) {
    Lane l({.running = 4, .pending = 10, .perAddress = 2, .window = 60s});
    const TimePoint start = TimePoint{} + 1h;
    EXPECT_EQ(l.add("a", start), -1);
    EXPECT_EQ(l.add("a", start), -1);
    EXPECT_EQ(l.add("b", start), -1);
    EXPECT_EQ(l.add("c", start), -1);
    EXPECT_EQ(l.take(), 2);  // b, c asked once; b first
    EXPECT_EQ(l.take(), 3);
    EXPECT_EQ(l.take(), 0);
    // A minute on, a's attempts are forgotten: it ranks as a newcomer.
    EXPECT_EQ(l.add("d", start + 1s), -1);
    EXPECT_EQ(l.add("d", start + 1s), -1);
    EXPECT_EQ(l.add("a", start + 61s), -1);
    EXPECT_EQ(l.take(), 1);  // a's older one, one attempt in its window now
}

}  // namespace
}  // namespace server::core
