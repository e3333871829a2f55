// The failed-login throttle: free failures, doubling delays, the lockout,
// the peer's own count, the reset on success; and LOGIN refusing an
// attempt that comes too early, whatever its password.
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
    s.user = {2, 5};
    s.peer = {4, 8};
    s.firstDelay = 1s;
    s.maxDelay = 3s;
    s.lockout = 60s;
    return s;
}

TEST(LoginThrottle, DelaysDoubleAfterTheFreeFailuresThenLockAndASuccessClears) {
    ManualClock clock;
    LoginThrottleSettings settings = shortSettings();
    settings.user = {2, 6};
    LoginThrottle throttle(settings, clock.function());
    // Two free failures; then 1 s, 2 s, 3 s (the cap, not 4 s); the sixth
    // failure locks the user id for 60 s.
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
        EXPECT_EQ(throttle.allows("A/ANA", "10.0.0.1"), step.allowed);
        if (step.fail) throttle.recordFailure("A/ANA", "10.0.0.2");
    }
    throttle.recordSuccess("A/ANA", "10.0.0.2");
    throttle.recordFailure("A/ANA", "10.0.0.2");
    EXPECT_TRUE(throttle.allows("A/ANA", "10.0.0.2"));  // counting starts again
}

TEST(LoginThrottle, APeerIsCountedAcrossUsers) {
    ManualClock clock;
    LoginThrottle throttle(shortSettings(), clock.function());
    for (int i = 0; i < 5; ++i) throttle.recordFailure("A/USER" + std::to_string(i), "10.0.0.9");
    EXPECT_FALSE(throttle.allows("A/SOMEONE", "10.0.0.9"));  // five failures, four free
    EXPECT_TRUE(throttle.allows("A/SOMEONE", "10.0.0.10"));
    clock.at += 1100ms;
    EXPECT_TRUE(throttle.allows("A/SOMEONE", "10.0.0.9"));
}

TEST(LoginThrottle, TheTableStaysBounded) {
    ManualClock clock;
    LoginThrottleSettings settings = shortSettings();
    settings.user = {0, 100};
    settings.maxTrackedKeys = 50;
    LoginThrottle throttle(settings, clock.function());
    for (int i = 0; i < 500; ++i) {
        clock.at += 1ms;
        throttle.recordFailure("A/U" + std::to_string(i), "p" + std::to_string(i % 7));
    }
    // The oldest went first; the newest still waits.
    EXPECT_TRUE(throttle.allows("A/U0", "elsewhere"));
    EXPECT_FALSE(throttle.allows("A/U499", "elsewhere"));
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

TEST(LoginThrottle, LoginRefusesAnEarlyAttemptEvenWithTheRightPassword) {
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
    auto s = world.connect(nullptr);
    auto attempt = [&](const char* password) {
        return testing::runRequest(
            world, s, testing::command("LOGIN", {{"UserName", "KOTAR"}, {"Password", password}}));
    };
    ASSERT_EQ(attempt("KOTAR").Code, 1);  // provisions the account
    for (int i = 0; i < 3; ++i) EXPECT_EQ(attempt("nope").Code, 4);
    const auto refused = attempt("KOTAR");  // too early: refused unchecked, same text
    EXPECT_EQ(refused.Code, 4);
    EXPECT_NE(refused.GetAsString("ERROR_MSG").find("Usuario o Contrase"), std::string::npos);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(attempt("KOTAR").Code, 1);
}

}  // namespace
}  // namespace server::staff
