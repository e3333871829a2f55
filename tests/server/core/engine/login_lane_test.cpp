// The login lane: its bounds (running, waiting from one address, waiting
// in all), its order (addresses and accounts that logged in before first,
// then the address that failed and asked least) and what it turns away,
// on jobs without sessions and an injected time.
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
    int add(const std::string& address, TimePoint at = TimePoint{} + 1h,
            const std::string& account = {}) {
        auto job = std::make_shared<TProcessJob>();
        job->Sequence = next++;
        auto refused = lane.add(std::move(job), address, at, account);
        return refused ? static_cast<int>(refused->Sequence) : -1;
    }
    void finished(int sequence, LoginOutcome outcome = LoginOutcome::Unknown,
                  TimePoint at = TimePoint{} + 1h) {
        lane.finished(static_cast<uint64_t>(sequence), outcome, at);
    }
    // Runs one login of the address (for the account) to its end at `at`.
    void run(const std::string& address, LoginOutcome outcome, TimePoint at,
             const std::string& account = {}) {
        ASSERT_EQ(add(address, at, account), -1);
        const int sequence = take();
        ASSERT_NE(sequence, -1);
        finished(sequence, outcome, at);
    }
    int take() {
        auto job = lane.take();
        return job ? static_cast<int>(job->Sequence) : -1;
    }
    LoginLane lane;
    uint64_t next = 0;
};

TEST(LoginLane, AnAddressPastItsWaitingBoundIsTurnedAway) {
    Lane l({.running = 1, .pending = 10, .perAddress = 2});
    EXPECT_EQ(l.add("a"), -1);
    EXPECT_EQ(l.add("a"), -1);
    EXPECT_EQ(l.add("a"), 2);  // the third of one address
    EXPECT_EQ(l.add("b"), -1);
    EXPECT_EQ(l.lane.waiting(), 3u);
    // Once one of its own has started, the address may wait again.
    EXPECT_EQ(l.take(), 3);   // b asked least
    EXPECT_EQ(l.take(), -1);  // one runs at once
    l.finished(3);
    EXPECT_EQ(l.take(), 0);
    l.finished(0);
    EXPECT_EQ(l.add("a"), -1);
}

// Full, the lane turns away the request that ranks last: of the address
// with the most attempts in the window, then the newest (the newcomer
// itself when all rank alike).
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

// An address or an account that logged in before ranks before every
// address that only fails, whatever they asked: it runs first and, the lane
// full, is never the one turned away. The address ranks before the account
// (anyone may name an account); trust goes with failures past the
// successes, and after `trustFor`.
TEST(LoginLane, ThoseWhoLoggedInBeforeRankBeforeAddressesThatOnlyFail) {
    const TimePoint start = TimePoint{} + 1h;
    Lane l({.running = 1, .pending = 4, .perAddress = 4, .window = 60s, .trustFor = 10min});
    l.run("office", LoginOutcome::Succeeded, start, "LOGIN\nANA");
    l.run("home", LoginOutcome::Succeeded, start, "LOGIN\nLUIS");
    // A minute on (a new window): fresh addresses fill the lane.
    const TimePoint later = start + 61s;
    for (const char* fresh : {"f1", "f2", "f3", "f4"}) EXPECT_EQ(l.add(fresh, later), -1);
    // For a remembered account, from a new address: f4 goes (the newest
    // of those that only ask).
    EXPECT_EQ(l.add("cafe", later, "LOGIN\nLUIS"), 5);
    // From the remembered address, for any account: f3 goes.
    EXPECT_EQ(l.add("office", later, "LOGIN\nPEDRO"), 4);
    EXPECT_EQ(l.take(), 7);  // the office first, then the account, then f1
    l.finished(7, LoginOutcome::Succeeded, later);
    EXPECT_EQ(l.take(), 6);
    l.finished(6, LoginOutcome::Succeeded, later);
    EXPECT_EQ(l.take(), 2);
    l.finished(2, LoginOutcome::Failed, later);

    // Failing, a remembered address keeps its rank while its failures stay
    // within its successes and trustFailures (3) in the window.
    Lane m({.running = 1, .pending = 10, .perAddress = 10, .window = 60s, .trustFor = 10min});
    m.run("office", LoginOutcome::Succeeded, start);
    for (int i = 0; i < 3; ++i) m.run("office", LoginOutcome::Failed, start);
    EXPECT_EQ(m.add("fresh", start), -1);
    EXPECT_EQ(m.add("office", start), -1);
    EXPECT_EQ(m.take(), 5);  // 3 failures < 1 success + 3: still first
    m.finished(5, LoginOutcome::Failed, start);
    EXPECT_EQ(m.add("office", start), -1);
    EXPECT_EQ(m.take(), 4);  // now 4 failures: the fresh address first
    m.finished(4);
    EXPECT_EQ(m.take(), 6);
    m.finished(6);
    // Past trustFor, nothing is remembered: the address that asked least.
    const TimePoint forgotten = start + 11min;
    EXPECT_EQ(m.add("office", forgotten), -1);
    EXPECT_EQ(m.add("office", forgotten), -1);
    EXPECT_EQ(m.add("fresh2", forgotten), -1);
    EXPECT_EQ(m.take(), 9);
}

// Among addresses that only ask, the one that failed most runs last and is
// turned away first, whatever it asked; the remembered addresses and
// accounts are bounded, the oldest success forgotten first.
TEST(LoginLane, WhatFailedMostGoesFirstAndMemoryIsBounded) {
    const TimePoint start = TimePoint{} + 1h;
    Lane l({.running = 1, .pending = 3, .perAddress = 3, .window = 60s});
    l.run("guesser", LoginOutcome::Failed, start);
    l.run("guesser", LoginOutcome::Failed, start);
    l.run("typo", LoginOutcome::Failed, start);
    EXPECT_EQ(l.add("guesser", start), -1);  // 3
    EXPECT_EQ(l.add("typo", start), -1);     // 4
    EXPECT_EQ(l.add("new", start), -1);      // 5
    EXPECT_EQ(l.add("new2", start), 3);      // the guesser's goes, not the newcomer
    EXPECT_EQ(l.take(), 5);
    l.finished(5);
    EXPECT_EQ(l.take(), 6);
    l.finished(6);
    EXPECT_EQ(l.take(), 4);
    l.finished(4);

    Lane m({.running = 1, .pending = 10, .perAddress = 10, .window = 60s, .trustedAddresses = 2});
    m.run("a", LoginOutcome::Succeeded, start);
    m.run("b", LoginOutcome::Succeeded, start + 1s);
    m.run("c", LoginOutcome::Succeeded, start + 2s);  // a is forgotten
    const TimePoint later = start + 61s;
    EXPECT_EQ(m.add("x", later), -1);  // 3
    EXPECT_EQ(m.add("a", later), -1);  // 4
    EXPECT_EQ(m.add("b", later), -1);  // 5
    EXPECT_EQ(m.take(), 5);            // b is remembered
    m.finished(5);
    EXPECT_EQ(m.take(), 3);  // a ranks as a newcomer now
}

// A login that has waited maxWait goes when its address ranks last and
// has failed in the window or has others waiting; one that waits alone from
// an address that never failed stays until longestWait, and one that ranks
// first for its address's success stays.
TEST(LoginLane, ALoginThatWaitedTooLongGoesWhenItsAddressFailedOrAsksMore) {
    const TimePoint start = TimePoint{} + 1h;
    Lane l({.running = 1, .pending = 10, .perAddress = 10, .maxWait = 10s});
    l.run("office", LoginOutcome::Succeeded, start);
    l.run("guesser", LoginOutcome::Failed, start);
    EXPECT_EQ(l.add("guesser", start), -1);  // 2
    EXPECT_EQ(l.add("many", start), -1);     // 3
    EXPECT_EQ(l.add("many", start), -1);     // 4
    EXPECT_EQ(l.add("alone", start), -1);    // 5
    EXPECT_EQ(l.add("office", start), -1);   // 6
    auto expired = [&](TimePoint at) {
        std::vector<int> gone;
        for (const auto& job : l.lane.expire(at)) gone.push_back(static_cast<int>(job->Sequence));
        return gone;
    };
    EXPECT_EQ(expired(start + 9s), std::vector<int>{});
    EXPECT_EQ(expired(start + 10s), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(l.lane.waiting(), 2u);
    EXPECT_EQ(expired(start + 29s), std::vector<int>{});
    EXPECT_EQ(expired(start + 30s), std::vector<int>{5});
    EXPECT_EQ(expired(start + 600s), std::vector<int>{});
    EXPECT_EQ(l.take(), 6);
}

}  // namespace
}  // namespace server::core
