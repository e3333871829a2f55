// The failed-login throttle: a pair's free failures, doubling delays and
// lockout, the reset on success, the cap of checks per user id across
// addresses that never refuses the owner; and LOGIN refusing an attempt
// that comes too early from the guessing address, whatever its password,
// while the owner from its own address logs in.
#include "server/security/login_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "server/core/context/company_security.h"
#include "server/core/context/session_connection.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace server::accounts;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct ManualClock {
    Clock::time_point at = Clock::now();
    LoginThrottle::Clock function() {
        return [this] { return at; };
    }
};

LoginThrottleSettings shortSettings() {
    LoginThrottleSettings s;
    s.pair = {2, 5};
    s.userChecksPerMinute = 6;
    s.firstDelay = 1s;
    s.maxDelay = 3s;
    s.lockout = 60s;
    return s;
}

TEST(LoginThrottle, APairsDelaysDoubleAfterItsFreeFailuresThenLockAndASuccessClears) {
    ManualClock clock;
    LoginThrottleSettings settings = shortSettings();
    settings.pair = {2, 6};
    settings.userChecksPerMinute = 0;
    LoginThrottle throttle(settings, clock.function());
    // Two free failures; then 1 s, 2 s, 3 s (the cap, not 4 s); the sixth
    // failure locks the pair for 60 s.
    struct Step {
        std::chrono::milliseconds waitBefore;
        bool allowed;  // before the failure (if any) is recorded
        bool fail;
    } steps[] = {
        {0ms, true, true},      {0ms, true, true},   {0ms, true, true},  // third: 1 s
        {900ms, false, false},  {200ms, true, true},                     // fourth: 2 s
        {1900ms, false, false}, {200ms, true, true},                     // fifth: 3 s
        {2900ms, false, false}, {200ms, true, true},                     // sixth: locked
        {59s, false, false},    {2s, true, false},
    };
    int i = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        clock.at += step.waitBefore;
        EXPECT_EQ(throttle.allows("A/ANA", "10.0.0.2"), step.allowed);
        // Only that address is slowed for that user id.
        EXPECT_TRUE(throttle.allows("A/ANA", "10.0.0.1"));
        EXPECT_TRUE(throttle.allows("A/OTRO", "10.0.0.2"));
        if (step.fail) throttle.recordFailure("A/ANA", "10.0.0.2");
    }
    throttle.recordSuccess("A/ANA", "10.0.0.2");
    throttle.recordFailure("A/ANA", "10.0.0.2");
    EXPECT_TRUE(throttle.allows("A/ANA", "10.0.0.2"));  // counting starts again
}

// Guesses from many addresses lock their own pairs and use up the user
// id's minute of checks; the owner, from its own address and within its own
// free failures, is always checked.
TEST(LoginThrottle, OthersGuessesNeverRefuseTheOwnersCheck) {
    ManualClock clock;
    LoginThrottle throttle(shortSettings(), clock.function());
    for (int round = 0; round < 10; ++round) {
        for (int address = 0; address < 20; ++address) {
            const std::string peer = "192.0.2." + std::to_string(address);
            if (throttle.allows("A/KOTAR", peer)) throttle.recordFailure("A/KOTAR", peer);
        }
        clock.at += 100ms;
    }
    EXPECT_TRUE(throttle.allows("A/KOTAR", "10.0.0.1"));
    throttle.recordFailure("A/KOTAR", "10.0.0.1");  // a typo
    EXPECT_TRUE(throttle.allows("A/KOTAR", "10.0.0.1"));
    throttle.recordSuccess("A/KOTAR", "10.0.0.1");
    // Another user id behind one of the guessing addresses is not touched.
    EXPECT_TRUE(throttle.allows("A/ANA", "192.0.2.3"));
}

// A throttle of 6 checks a minute for each user id whose pairs of ANA with
// 12 addresses (198.51.100.0 to .11) are past their two free failures, so
// that each is checked only while the minute has room; no delay to speak
// of.
std::unique_ptr<LoginThrottle> pastFreeFailures(ManualClock& clock) {
    LoginThrottleSettings settings = shortSettings();
    settings.firstDelay = 1ms;
    settings.maxDelay = 1ms;
    settings.pair = {2, 1000};
    auto throttle = std::make_unique<LoginThrottle>(settings, clock.function());
    for (int address = 0; address < 12; ++address) {
        const std::string peer = "198.51.100." + std::to_string(address);
        throttle->recordFailure("A/ANA", peer);
        throttle->recordFailure("A/ANA", peer);
    }
    return throttle;
}

// Past its free failures a pair is checked only while the user id's minute
// has room, whatever address it comes from.
TEST(LoginThrottle, ChecksPerUserIdAreCappedAcrossAddresses) {
    ManualClock clock;
    auto throttle = pastFreeFailures(clock);
    int checked = 0;
    clock.at += 10ms;
    for (int address = 0; address < 12; ++address) {
        if (throttle->allows("A/ANA", "198.51.100." + std::to_string(address))) ++checked;
    }
    EXPECT_EQ(checked, 6);
    clock.at += 61s;  // a new minute
    EXPECT_TRUE(throttle->allows("A/ANA", "198.51.100.11"));
}

// The user id's minute slides: checks at 0 s and at 30 s fill it; at 59 s
// it has no room, at 60 s the room of those at 0 s and no more, and it has
// none again until 90 s.
TEST(LoginThrottle, TheUserIdsMinuteSlides) {
    ManualClock clock;
    auto throttle = pastFreeFailures(clock);
    int next = 0;
    const auto start = clock.at + 1s;
    const auto checked = [&](std::chrono::seconds at, int tries) {
        clock.at = start + at;
        int allowed = 0;
        for (int i = 0; i < tries; ++i) {
            if (throttle->allows("A/ANA", "198.51.100." + std::to_string(next % 12))) {
                ++allowed;
                ++next;
            }
        }
        return allowed;
    };
    EXPECT_EQ(checked(0s, 3), 3);
    EXPECT_EQ(checked(30s, 4), 3);
    EXPECT_EQ(checked(59s, 1), 0);
    EXPECT_EQ(checked(60s, 4), 3);
    EXPECT_EQ(checked(61s, 1), 0);
    EXPECT_EQ(checked(89s, 1), 0);
    EXPECT_EQ(checked(90s, 4), 3);
}

TEST(LoginThrottle, TheTableStaysBounded) {
    ManualClock clock;
    LoginThrottleSettings settings = shortSettings();
    settings.pair = {0, 100};
    settings.maxTrackedKeys = 50;
    LoginThrottle throttle(settings, clock.function());
    for (int i = 0; i < 500; ++i) {
        clock.at += 1ms;
        throttle.recordFailure("A/U" + std::to_string(i), "p");
    }
    // The oldest went first; the newest still waits.
    EXPECT_TRUE(throttle.allows("A/U0", "p"));
    EXPECT_FALSE(throttle.allows("A/U499", "p"));
}

TEST(LoginThrottle, PeerAddressWithoutItsPort) {
    struct Case {
        const char* text;
        const char* address;
    } cases[] = {{"10.0.0.5:51234", "10.0.0.5"},
                 {"[::1]:6500", "::1"},
                 {"::1", "::1"},
                 {"host", "host"},
                 {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(server::core::peerAddressOf(c.text), c.address) << c.text;
}

// The host a peer address counts as: an IPv6 address by its /64 (one host
// may take any address of it), whatever its text (a zone, capitals, a
// shortened form), a mapped IPv4 address as the IPv4 one.
TEST(LoginThrottle, PeerHostOfAnAddress) {
    struct Case {
        const char* address;
        const char* host;
    } cases[] = {{"10.0.0.5", "10.0.0.5"},
                 {"::ffff:10.0.0.5", "10.0.0.5"},
                 {"::1", "::/64"},
                 {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
                 {"2001:db8:1:2::7", "2001:db8:1:2::/64"},
                 {"2001:db8:1:3::7", "2001:db8:1:3::/64"},
                 {"fe80::1", "fe80::/64"},
                 // Link-local peers with their zone: one /64 whatever the
                 // interface or the address in it.
                 {"fe80::1%lo", "fe80::/64"},
                 {"fe80::2%eth0", "fe80::/64"},
                 {"fe80::aaaa:bbbb:cccc:dddd%2", "fe80::/64"},
                 {"FE80:0:0:0::9%lo", "fe80::/64"},
                 {"fe80::1:0:0:1%lo", "fe80::/64"},
                 {"fe80:0:0:1::1%lo", "fe80:0:0:1::/64"},
                 {"2001:DB8:1:2::7", "2001:db8:1:2::/64"},
                 {"2001:0db8:0001:0002:0000:0000:0000:0007", "2001:db8:1:2::/64"},
                 {"::ffff:10.0.0.5%eth0", "10.0.0.5"},
                 {"host", "host"},
                 {"host%lo", "host%lo"},
                 {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(server::core::peerHostKey(c.address), c.host) << c.address;
}

TEST(LoginThrottle, LoginRefusesAnEarlyAttemptFromTheSameAddressOnly) {
    LoginSettings login;
    LoginThrottleSettings settings = shortSettings();
    settings.firstDelay = 300ms;
    login.throttle = std::make_shared<LoginThrottle>(settings);
    testing::StaffWorld world(login);
    auto& a = world.addCompany(testing::kCompanyA);
    {
        auto tx = a.MainPool().GetTransaction();
        a.Security().LoadFromDatabase(*tx);
        tx->commit();
        a.MainPool().ReleaseTransaction(std::move(tx));
    }
    auto guesser = world.connect(nullptr);
    guesser.connection->setPeer("192.0.2.7:40000");
    auto owner = world.connect(nullptr);
    owner.connection->setPeer("10.0.0.1:50000");
    auto attempt = [&](server::core::testing::TestSession& s, const char* password) {
        return testing::runRequest(
            world, s, testing::command("LOGIN", {{"UserName", "KOTAR"}, {"Password", password}}));
    };
    ASSERT_EQ(attempt(guesser, "KOTAR").Code, 1);  // provisions the account
    for (int i = 0; i < 3; ++i) EXPECT_EQ(attempt(guesser, "nope").Code, 4);
    const auto refused = attempt(guesser, "KOTAR");  // too early: refused unchecked, same text
    EXPECT_EQ(refused.Code, 4);
    EXPECT_NE(refused.GetAsString("ERROR_MSG").find("Usuario o Contrase"), std::string::npos);
    // The owner, from elsewhere, is not refused for the guesser's failures.
    EXPECT_EQ(attempt(owner, "KOTAR").Code, 1);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(attempt(guesser, "KOTAR").Code, 1);
}

}  // namespace
}  // namespace server::staff
