// The login lane: its bounds (running, waiting from one address, waiting
// in all), its order (addresses and accounts that logged in before first,
// then the address that failed and asked least) and what it turns away,
// on jobs without sessions and an injected time.
#include "server/core/engine/login_lane.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "server/core/engine/login_memory_file.h"
#include "server/core/engine/process_manager.h"
#include "tests/server/core/testing/core_test_support.h"

namespace server::core {
namespace {

using namespace std::chrono_literals;
using TimePoint = LoginLane::TimePoint;

struct Lane {
    explicit Lane(LoginLaneSettings settings) : lane(settings) {}
    // Adds a job from the address; answers the sequence of the job answered
    // busy, or -1.
    int add(const std::string& address, TimePoint at = TimePoint{} + 1h,
            const std::string& account = {}, const TCompanyStructure* company = nullptr) {
        auto job = std::make_shared<TProcessJob>();
        job->Sequence = next++;
        job->ShareOf = company;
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

// A login for a company none of whose logins runs starts past the bound:
// logins of one company that wait for its database never hold another's.
TEST(LoginLane, ALoginOfACompanyWithNoneRunningStartsPastTheBound) {
    // Two companies, told apart by their address only (the lane never looks
    // inside one).
    static const char companies[2] = {};
    const auto* a = reinterpret_cast<const TCompanyStructure*>(&companies[0]);
    const auto* b = reinterpret_cast<const TCompanyStructure*>(&companies[1]);
    Lane l({.running = 1});
    const TimePoint at = TimePoint{} + 1h;
    EXPECT_EQ(l.add("a1", at, {}, a), -1);
    EXPECT_EQ(l.add("a2", at, {}, a), -1);
    EXPECT_EQ(l.add("b", at, {}, b), -1);
    EXPECT_EQ(l.take(), 0);
    EXPECT_EQ(l.take(), 2);   // b: none of its company runs
    EXPECT_EQ(l.take(), -1);  // a2: the lane is full and one of a's runs
    l.finished(0);
    EXPECT_EQ(l.take(), 1);
    EXPECT_EQ(l.lane.runningCount(), 2u);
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
    // A minute on, a's attempts are forgotten: it ranks as a newcomer;
    // d's, within the minute, are not.
    EXPECT_EQ(l.add("d", start + 2s), -1);
    EXPECT_EQ(l.add("d", start + 2s), -1);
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

    // Full, the memory keeps those within trustFor: a new success takes
    // only a place whose last success is older.
    Lane m({.running = 1,
            .pending = 10,
            .perAddress = 10,
            .window = 60s,
            .trustFor = 10min,
            .trustedAddresses = 2});
    m.run("a", LoginOutcome::Succeeded, start);
    m.run("b", LoginOutcome::Succeeded, start + 1s);
    m.run("c", LoginOutcome::Succeeded, start + 2s);  // not remembered: no place
    const TimePoint later = start + 70s;
    EXPECT_EQ(m.add("c", later), -1);  // 3
    EXPECT_EQ(m.add("a", later), -1);  // 4
    EXPECT_EQ(m.add("x", later), -1);  // 5
    EXPECT_EQ(m.take(), 4);            // a is remembered still
    m.finished(4);
    EXPECT_EQ(m.take(), 3);  // c ranks as a newcomer: the oldest of them
    m.finished(3);
    EXPECT_EQ(m.take(), 5);
    m.finished(5);
    // b logs in again; past trustFor from a's success, c takes a's place.
    m.run("b", LoginOutcome::Succeeded, start + 9min + 30s);  // 6
    m.run("c", LoginOutcome::Succeeded, start + 10min);       // 7
    const TimePoint after = start + 10min + 1s;
    EXPECT_EQ(m.add("a", after), -1);  // 8
    EXPECT_EQ(m.add("c", after), -1);  // 9
    EXPECT_EQ(m.add("b", after), -1);  // 10
    EXPECT_EQ(m.take(), 9);
    m.finished(9);
    EXPECT_EQ(m.take(), 10);
    m.finished(10);
    EXPECT_EQ(m.take(), 8);
}

// Failing logins naming a remembered account, each from a fresh address,
// rank with a right one of that account from a new address only until a
// few of them have failed: then the account lifts nobody, and the fresh
// addresses rank by their networks' failures, so the flood from one
// network neither runs before nor turns away a login from another.
TEST(LoginLane, AnAccountsSuccessesAreNotBorrowedByFailingLogins) {
    const TimePoint start = TimePoint{} + 1h;
    Lane l({.running = 1, .pending = 4, .perAddress = 4, .window = 60s, .trustFailures = 3});
    const std::string kotar = "LOGIN\nKOTAR";
    l.run("10.0.0.1", LoginOutcome::Succeeded, start, kotar);
    const TimePoint later = start + 61s;
    // Three wrong ones from fresh addresses of 10.9.0.0/16 fail.
    for (int i = 1; i <= 3; ++i)
        l.run("10.9.0." + std::to_string(i), LoginOutcome::Failed, later, kotar);
    // More of them fill the lane; a fresh address of another network for
    // the same account comes last, and neither waits behind them nor is
    // the one turned away.
    for (int i = 4; i <= 7; ++i) EXPECT_EQ(l.add("10.9.1." + std::to_string(i), later, kotar), -1);
    EXPECT_EQ(l.add("172.16.4.4", later, kotar), 7);  // 8: the newest of the flood goes
    EXPECT_EQ(l.take(), 8);
    l.finished(8, LoginOutcome::Succeeded, later);
    // Within one wider network the narrower one decides, and within one
    // network the address's own failures.
    Lane m({.running = 1, .pending = 10, .perAddress = 10, .window = 60s});
    m.run("10.9.0.1", LoginOutcome::Failed, start);
    m.run("10.9.0.2", LoginOutcome::Failed, start);
    m.run("10.9.1.1", LoginOutcome::Failed, start);
    m.run("2001:db8:1:1::/64", LoginOutcome::Failed, start);
    EXPECT_EQ(m.add("10.9.0.1", start), -1);           // 4
    EXPECT_EQ(m.add("10.9.0.3", start), -1);           // 5
    EXPECT_EQ(m.add("10.9.1.9", start), -1);           // 6
    EXPECT_EQ(m.add("2001:db8:1:2::/64", start), -1);  // 7: its /48 failed once
    EXPECT_EQ(m.add("2001:db8:2::/64", start), -1);    // 8: its /32 failed once
    EXPECT_EQ(m.add("192.168.1.1", start), -1);        // 9
    EXPECT_EQ(m.add("not an address", start), -1);     // 10
    for (const int expected : {9, 10, 8, 7, 6, 5, 4}) {
        EXPECT_EQ(m.take(), expected);
        m.finished(expected);
    }
}

// A flood of fresh addresses weighs on its networks from the moment its
// logins arrive, before any of their checks has ended (on a loaded machine
// they end seconds later): a login of another network runs before it and
// is not the one turned away. And a network where somebody logged in ranks
// before networks where nobody did, so a flood spread over fresh networks,
// none of which failed yet, does not rank with a new address of it.
TEST(LoginLane, AFloodWeighsOnItsNetworksBeforeItsChecksEnd) {
    const TimePoint start = TimePoint{} + 1h;
    struct Case {
        const char* what;
        std::string (*flood)(int i);
        std::string newcomer;
    };
    const Case cases[] = {
        {"a flood of one other /16, nothing checked yet",
         [](int i) {
             return "10.9." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
         },
         "172.16.4.4"},
        {"a flood of other /24s of the newcomer's /16",
         [](int i) { return "10.0." + std::to_string(10 + i / 4) + "." + std::to_string(i + 1); },
         "10.0.5.5"},
        {"a flood of a fresh /16 each, beside a /16 where somebody logged in",
         [](int i) { return "10." + std::to_string(20 + i) + ".0.1"; }, "10.0.5.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lane l({.running = 4, .pending = 8, .perAddress = 8, .window = 60s});
        l.run("10.0.0.1", LoginOutcome::Succeeded, start);  // 0
        // Four of the flood are being checked, eight more wait.
        for (int i = 0; i < 4; ++i) ASSERT_EQ(l.add(c.flood(i), start + 1s), -1) << i;
        for (int i = 0; i < 4; ++i) ASSERT_EQ(l.take(), i + 1);
        for (int i = 4; i < 12; ++i) ASSERT_EQ(l.add(c.flood(i), start + 1s), -1) << i;
        // Full, the lane turns away the newest of the flood, not the newcomer.
        EXPECT_EQ(l.add(c.newcomer, start + 1s), 12);  // 13
        EXPECT_EQ(l.lane.waiting(), 8u);
        // A check ends, and the newcomer's is the next.
        l.finished(1, LoginOutcome::Failed, start + 2s);
        EXPECT_EQ(l.take(), 13);
    }
}

// What a burst borrows while none of its checks has ended (on a loaded
// machine, for seconds): fresh addresses of the /24 where somebody logged
// in, or naming an account that did, each asking once. Its logins count
// against that network's or account's standing from their arrival, so a
// login of another network (for another account) runs before them and is
// never the one turned away, however slowly the checks go; one login of a
// remembered network, or for a remembered account, still ranks first.
TEST(LoginLane, ABurstBorrowsNoStandingBeforeItsChecksEnd) {
    const TimePoint start = TimePoint{} + 1h;
    const std::string kotar = "LOGIN\nKOTAR";
    struct Case {
        const char* what;
        std::string (*burst)(int i);
        const char* burstAccount;
        const char* newcomer;
        const char* newcomerAccount;
    };
    const Case cases[] = {
        {"fresh addresses of the /24 where somebody logged in",
         [](int i) { return "10.0.0." + std::to_string(i + 2); }, "LOGIN\nPLANO", "10.0.4.1",
         "LOGIN\nPLANO"},
        {"fresh addresses of the /16 where somebody logged in",
         [](int i) { return "10.0." + std::to_string(10 + i) + ".1"; }, "LOGIN\nPLANO",
         "172.16.0.1", "LOGIN\nPLANO"},
        {"fresh addresses naming an account that logged in",
         [](int i) { return "10.9.0." + std::to_string(i + 1); }, "LOGIN\nKOTAR", "172.16.0.1",
         "LOGIN\nANA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lane l({.running = 4, .pending = 8, .perAddress = 8, .window = 60s});
        l.run("10.0.0.1", LoginOutcome::Succeeded, start, kotar);  // 0
        // Four of the burst are being checked, eight wait: none has ended.
        const TimePoint at = start + 30s;
        for (int i = 0; i < 4; ++i) ASSERT_EQ(l.add(c.burst(i), at, c.burstAccount), -1) << i;
        for (int i = 0; i < 4; ++i) ASSERT_EQ(l.take(), i + 1);
        for (int i = 4; i < 12; ++i) ASSERT_EQ(l.add(c.burst(i), at, c.burstAccount), -1) << i;
        // Full, the lane turns away the burst's, the newcomer's never.
        const int newcomer = static_cast<int>(l.next);
        EXPECT_EQ(l.add(c.newcomer, at, c.newcomerAccount), newcomer - 1);
        for (int i = 12; i < 20; ++i)
            EXPECT_NE(l.add(c.burst(i), at, c.burstAccount), newcomer) << i;
        EXPECT_EQ(l.lane.waiting(), 8u);
        l.finished(1, LoginOutcome::Unknown, at);
        EXPECT_EQ(l.take(), newcomer);
    }
    // Without a burst, one for the remembered account, then one new
    // address of the remembered /24, rank before a stranger.
    Lane l({.running = 1, .pending = 8, .perAddress = 8, .window = 60s});
    l.run("10.0.0.1", LoginOutcome::Succeeded, start, kotar);  // 0
    const TimePoint at = start + 30s;
    EXPECT_EQ(l.add("172.16.0.1", at), -1);         // 1
    EXPECT_EQ(l.add("10.0.0.7", at), -1);           // 2
    EXPECT_EQ(l.add("172.17.0.1", at, kotar), -1);  // 3
    for (const int expected : {3, 2, 1}) {
        EXPECT_EQ(l.take(), expected);
        l.finished(expected, LoginOutcome::Unknown, at);
    }
}

// Every count of the last minute slides: a failure counts from its second
// for 60 seconds, whenever the counting began, and none starts again at a
// minute mark. A network that fails once a second from 0 s on keeps its
// failures at 59, 60, 61 and 121 s (before that second's), so a login of a
// new network runs before one of it; one whose failures were at 0 and 59 s
// keeps the latter until 118 s, and at 119 s ranks clean again.
TEST(LoginLane, TheLastMinuteSlides) {
    const TimePoint start = TimePoint{} + 1h;
    int fresh = 0;  // a fresh address each
    // Whether a login of a new network runs before one of 10.9.0.0/16 added
    // before it at `at`.
    const auto newcomerFirst = [&](Lane& l, TimePoint at) {
        const int flood = static_cast<int>(l.next);
        EXPECT_EQ(l.add("10.9.1." + std::to_string(++fresh), at), -1);
        EXPECT_EQ(l.add("172.16.0." + std::to_string(fresh), at), -1);
        const int first = l.take();
        l.finished(first, LoginOutcome::Unknown, at);
        l.finished(l.take(), LoginOutcome::Unknown, at);
        return first != flood;
    };
    {
        SCOPED_TRACE("a flood failing once a second");
        Lane l({.running = 1, .pending = 10, .perAddress = 10, .window = 60s});
        int second = 0;
        for (const int at : {59, 60, 61, 121}) {
            for (; second < at; ++second)
                l.run("10.9.0." + std::to_string(second % 200 + 1), LoginOutcome::Failed,
                      start + std::chrono::seconds(second));
            EXPECT_TRUE(newcomerFirst(l, start + std::chrono::seconds(at))) << at << " s";
        }
    }
    {
        SCOPED_TRACE("failures at 0 and 59 s");
        Lane l({.running = 1, .pending = 10, .perAddress = 10, .window = 60s});
        l.run("10.9.0.1", LoginOutcome::Failed, start);
        l.run("10.9.0.2", LoginOutcome::Failed, start + 59s);
        for (const auto& [at, counted] : std::vector<std::pair<std::chrono::seconds, bool>>{
                 {60s, true}, {61s, true}, {118s, true}, {119s, false}, {121s, false}})
            EXPECT_EQ(newcomerFirst(l, start + at), counted) << at.count() << " s";
    }
}

// Logins of one new network arriving together do not rank one another
// behind a flood: a network's failed checks in the last minute come first,
// its doubt (its other logins of the last minute not known to have
// succeeded, from their arrival) only between networks that failed as
// often. Ten at once from a new /16 run before a flood of networks that
// failed in the last minute, however few of the flood's wait in each; and,
// before any of the flood's checks has failed, before a flood of networks
// each of which asked more than their own, however few of it wait. The
// lane full, the flood's go.
TEST(LoginLane, LoginsOfANewNetworkArrivingTogetherDoNotRankOneAnotherDown) {
    const TimePoint start = TimePoint{} + 1h;
    struct Case {
        const char* what;
        int networks;     // of the flood, a /16 each
        int eachWaiting;  // the flood's logins waiting in each
        bool failed;      // each has failed a check in the last minute
        int asked = 0;    // each one's logins before, answered without a failure
    };
    const Case cases[] = {
        {"4 networks that failed, 2 waiting in each", 4, 2, true},
        {"40 networks that failed, 1 waiting in each", 40, 1, true},
        {"2 networks, nothing checked yet, 12 waiting in each", 2, 12, false},
        // As on a loaded machine: none of the flood's checks has failed,
        // fewer of its logins wait in each network than the ten, but each
        // asked more in the last minute.
        {"40 networks, no failure yet, 2 waiting in each of 22 asked", 40, 2, false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t flood = static_cast<size_t>(c.networks * c.eachWaiting);
        Lane l({.running = 1, .pending = flood + 8, .perAddress = 16, .window = 60s});
        const TimePoint at = start + 30s;
        for (int n = 0; n < c.networks; ++n) {
            const std::string network = "10." + std::to_string(n + 1) + ".0.";
            if (c.failed) l.run(network + "200", LoginOutcome::Failed, start + 1s);
            for (int i = 0; i < c.asked; ++i)
                l.run(network + std::to_string(100 + i), LoginOutcome::Unknown, start + 1s);
            for (int i = 0; i < c.eachWaiting; ++i)
                ASSERT_EQ(l.add(network + std::to_string(i + 1), at), -1);
        }
        const int firstNewcomer = static_cast<int>(l.next);
        for (int i = 0; i < 10; ++i) {
            const int refused = l.add("172.16.0." + std::to_string(i + 1), at);
            EXPECT_LT(refused, firstNewcomer) << "newcomer " << i;  // none, or the flood's
        }
        for (int i = 0; i < 10; ++i) {
            const int next = l.take();
            EXPECT_GE(next, firstNewcomer) << i;
            l.finished(next, LoginOutcome::Unknown, at);
        }
    }
}

// What the lane remembers goes to its file and comes back at a restart,
// aged by the time between; a file that does not read counts as empty.
TEST(LoginLane, WhatItRemembersOutlivesARestart) {
    testing::TempFolder folder;
    const TimePoint start = TimePoint{} + 1h;
    const auto wall = std::chrono::system_clock::now();
    LoginLaneSettings settings{.running = 1, .window = 60s, .trustFor = 10min};
    Lane before(settings);
    before.run("10.0.0.1", LoginOutcome::Succeeded, start, "LOGIN\nANA");
    before.run("10.7.0.2", LoginOutcome::Succeeded, start - 9min);
    before.run("10.0.0.3", LoginOutcome::Failed, start);
    const LoginMemory memory = before.lane.remembered();
    EXPECT_EQ(memory.addresses.size(), 2u);
    EXPECT_EQ(memory.accounts.size(), 1u);
    ASSERT_FALSE(writeLoginMemory(folder.path(), memory, start, wall));

    // Read back two minutes on (another process, another steady clock).
    const TimePoint restart = TimePoint{} + 5h;
    const LoginMemory read = readLoginMemory(folder.path(), restart, wall + 2min);
    ASSERT_EQ(read.addresses.size(), 2u);
    ASSERT_EQ(read.accounts.size(), 1u);
    EXPECT_EQ(read.accounts[0].first, "LOGIN\nANA");
    Lane after(settings);
    after.lane.restore(read, restart);
    const TimePoint later = restart + 1s;
    EXPECT_EQ(after.add("10.9.9.9", later), -1);                // 0
    EXPECT_EQ(after.add("10.7.0.2", later), -1);                // 1: past trustFor by now
    EXPECT_EQ(after.add("10.8.8.8", later, "LOGIN\nANA"), -1);  // 2
    EXPECT_EQ(after.add("10.0.0.1", later), -1);                // 3
    for (const int expected : {3, 2, 0, 1}) {
        EXPECT_EQ(after.take(), expected);
        after.finished(expected);
    }

    // A file cut short, with a line that does not read, or none: nothing.
    const auto file = folder.path() / kLoginMemoryFileName;
    std::string whole;
    {
        std::ifstream in(file);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (const std::string& broken :
         {whole.substr(0, whole.size() - 3), whole + "A 12 zz\n", whole + "X 1 61\n",
          std::string("Quiltera logins 9\n"), std::string()}) {
        std::ofstream(file, std::ios::trunc) << broken;
        const LoginMemory none = readLoginMemory(folder.path(), restart, wall);
        EXPECT_TRUE(none.addresses.empty() && none.accounts.empty()) << broken;
    }
    std::filesystem::remove(file);
    EXPECT_TRUE(readLoginMemory(folder.path(), restart, wall).addresses.empty());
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
