// The failed-login throttle over real connections from several loopback
// addresses: LOGIN and REMOTEDB_LOGIN count the checks of one account
// whatever spelling of its id the database takes for it (any case, trailing
// blanks), so neither a new spelling from the guessing address nor one from
// another address gets past the account's cap; and both commands take the
// id in any case. Failing logins from a thousand addresses at once leave a
// right login from another address answered code 1, never turned away.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "server/core/security/password_hash.h"
#include "server/security/login_throttle.h"
#include "tests/server/staff/gateway/gateway_world.h"

namespace server::accounts {
namespace {

using server::staff::testing::call;
using server::staff::testing::request;
using namespace std::chrono_literals;

struct Command {
    const char* name;
    const char* userField;
    const char* passwordField;
    const char* id;  // as stored
    const char* password;
    int refused;  // the reply code of a refusal
    std::vector<std::string> spellings;
};

TEST(LoginThrottleOverTcp, EverySpellingOfAnAccountSharesItsCount) {
    // One free failure per address and account, no delays, and at most
    // four checks of an account a minute.
    LoginThrottleSettings settings;
    settings.pair = {1, 1000};
    settings.userChecksPerMinute = 4;
    settings.firstDelay = 0ms;
    settings.maxDelay = 0ms;
    auto throttle = std::make_shared<LoginThrottle>(settings);
    server::staff::testing::GatewayWorld g(
        [&](server::app::ProgramOptions& options) { options.commands.login.throttle = throttle; });

    using server::staff::testing::kPlainPassword;
    using server::staff::testing::kPlainUser;
    using server::staff::testing::kToolCode;
    using server::staff::testing::kToolPassword;
    const Command commands[] = {
        {"LOGIN",
         "UserName",
         "Password",
         kPlainUser,
         kPlainPassword,
         4,
         {"PLANO ", "plano", "Plano   ", "PLANO"}},
        {"REMOTEDB_LOGIN",
         "USUARIO",
         "PASSWORD",
         kToolCode,
         kToolPassword,
         7,
         {"HERRAMIENTA ", "herramienta", "Herramienta   ", "HERRAMIENTA"}},
    };
    int address = 2;
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        auto attempt = [&](server::app::testing::FrameClient& c, const std::string& id,
                           const std::string& password) {
            return call(c, request(command.name,
                                   {{command.userField, id}, {command.passwordField, password}}))
                .Code;
        };
        auto from = [&](int host) {
            auto c = std::make_unique<server::app::testing::FrameClient>();
            EXPECT_TRUE(
                c->connect(g.world.program->clientPort(), 20s, "127.0.0." + std::to_string(host)));
            return c;
        };
        // The guesser uses up the account's minute: four checks, then refusals.
        const int guesserHost = address++;
        auto guesser = from(guesserHost);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(attempt(*guesser, command.id, "mala"), command.refused);
        for (const std::string& spelling : command.spellings) {
            SCOPED_TRACE("\"" + spelling + "\"");
            // Another spelling from the guessing address: the same pair.
            EXPECT_EQ(attempt(*guesser, spelling, command.password), command.refused);
            // From an address of its own, past its free failure: the same
            // account's minute.
            auto other = from(address++);
            EXPECT_EQ(attempt(*other, spelling, "mala"), command.refused);
            EXPECT_EQ(attempt(*other, spelling, command.password), command.refused);
        }
        // An address within its free failure is always checked: each spelling
        // is the account's, and its owner logs in with it.
        for (const std::string& spelling : command.spellings) {
            auto owner = from(address++);
            EXPECT_EQ(attempt(*owner, spelling, command.password), 1) << "\"" << spelling << "\"";
        }
    }
}

// Over an IPv6 listener every connection comes from a port of its own: the
// throttle counts the peer's host (its address without the port, an IPv6
// one by its /64), so a new connection from ::1 does not start a new count
// and a guessing host stays slowed.
TEST(LoginThrottleOverTcp, AnIpv6HostIsOnePeerWhateverItsPort) {
    if (!server::app::testing::HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback (::1)";
    // One free failure per host and account, then a wait longer than the test.
    LoginThrottleSettings settings;
    settings.pair = {1, 1000};
    settings.userChecksPerMinute = 0;
    settings.firstDelay = 60s;
    settings.maxDelay = 60s;
    auto throttle = std::make_shared<LoginThrottle>(settings);
    server::staff::testing::StaffTcpWorld world(8, 2, true, {},
                                                [&](server::app::ProgramOptions& options) {
                                                    options.net.listenAddress = "::1";
                                                    options.commands.login.throttle = throttle;
                                                });
    using server::staff::testing::kToolCode;
    using server::staff::testing::kToolPassword;
    server::core::testing::execAll(
        world.company().MainDatabase(),
        {"INSERT INTO USUARIOS (UUID, NOMBRE, CODIGO, HABILITADO, ESTADO, PASSWORD_HASH) VALUES "
         "('TOOL-1', 'Herramienta externa', '" +
         std::string(kToolCode) + "', 'T', 'A', '" + server::security::hashPassword(kToolPassword) +
         "')"});
    struct Case {
        const char* name;
        const char* userField;
        const char* passwordField;
        const char* id;
        const char* password;
        int refused;
    };
    const Case commands[] = {
        {"LOGIN", "UserName", "Password", "KOTAR", "KOTAR", 4},
        {"REMOTEDB_LOGIN", "USUARIO", "PASSWORD", kToolCode, kToolPassword, 7}};
    for (const Case& command : commands) {
        SCOPED_TRACE(command.name);
        // Each attempt on a new connection, as a guesser would make them.
        auto attempt = [&](const std::string& password) {
            server::app::testing::FrameClient c;
            EXPECT_TRUE(c.connectIpv6(world.program->clientPort()));
            return call(c, request(command.name, {{command.userField, command.id},
                                                  {command.passwordField, password}}))
                .Code;
        };
        EXPECT_EQ(attempt("mala"), command.refused);
        EXPECT_EQ(attempt("mala"), command.refused);
        // The host waits now, whatever port its next connection has: even
        // the right password is refused unchecked.
        EXPECT_EQ(attempt(command.password), command.refused);
        EXPECT_EQ(attempt(command.password), command.refused);
    }
}

// A thousand loopback addresses (127.0.0.2 ... 127.0.3.235) each send three
// LOGIN frames with a wrong password for one account at once, each address
// within its own free failures; then a LOGIN with the right password comes
// from another address. The password checks wait in the engine's login
// lane, a few hashed at a time, the address that asked least first, and the
// lane answers busy those it has no room for. The first 254 addresses share
// the /24 where the administrator logged in: while none of their checks
// has ended (on a loaded machine, seconds) they borrow nothing from it. The
// right login ranks first whenever it comes and however slowly the checks
// go: it is answered code 1, never busy, after the checks already running
// and its own (about a second on an idle machine; the bound is for a busy
// one), and every frame of the others is answered, refused or busy, within
// the lane's longest wait and the busy answer's delay.
TEST(LoginThrottleOverTcp, ARightLoginIsAnsweredBesideThousandsOfFailingOnes) {
    constexpr int kAddresses = 1000;
    constexpr int kFramesEach = 3;
    // Both ends of every connection live in this process.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t needed = 2 * kAddresses + 512;
    if (files.rlim_cur < needed && files.rlim_max >= needed) {
        files.rlim_cur = needed;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < needed) GTEST_SKIP() << "fewer than " << needed << " open files allowed";

    server::staff::testing::GatewayWorld g;
    using server::app::testing::FrameClient;
    using server::staff::testing::kPlainPassword;
    using server::staff::testing::kPlainUser;
    const uint16_t port = g.world.program->clientPort();
    std::vector<std::unique_ptr<FrameClient>> guessers;
    for (int i = 0; i < kAddresses; ++i) {
        const int host = 2 + i;
        const std::string from =
            "127.0." + std::to_string(host / 256) + "." + std::to_string(host % 256);
        guessers.push_back(std::make_unique<FrameClient>());
        ASSERT_TRUE(guessers.back()->connect(port, 20s, from)) << from;
    }
    std::vector<uint8_t> frames;
    for (int f = 0; f < kFramesEach; ++f) {
        const auto frame = protocol::encodeFrame(
            request("LOGIN", {{"UserName", kPlainUser}, {"Password", "mala"}}), 0);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    FrameClient owner;
    ASSERT_TRUE(owner.connect(port, 20s, "127.0.4.1"));
    const auto sending = std::chrono::steady_clock::now();
    for (auto& guesser : guessers) ASSERT_TRUE(guesser->sendBytes(frames));
    const auto sent = std::chrono::steady_clock::now();
    const auto right =
        call(owner, request("LOGIN", {{"UserName", kPlainUser}, {"Password", kPlainPassword}}));
    const auto answered = std::chrono::steady_clock::now();
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto took = duration_cast<milliseconds>(answered - sent);
    std::cout << "[ figure   ] " << kAddresses * kFramesEach << " failing LOGIN frames sent in "
              << duration_cast<milliseconds>(sent - sending).count()
              << " ms; the right LOGIN answered in " << took.count() << " ms" << std::endl;
    RecordProperty("right_login_ms", static_cast<int>(took.count()));
    EXPECT_EQ(right.Code, 1) << right.GetAsString("ERROR_MSG");
    EXPECT_LT(took, 15s);

    // Every failing frame is answered: refused after its check (4), or
    // busy unchecked (5).
    int refused = 0;
    int busy = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (auto& guesser : guessers) {
        for (int f = 0; f < kFramesEach; ++f) {
            const auto left =
                duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
            auto reply = guesser->receive(std::max(left, milliseconds(1)));
            ASSERT_TRUE(reply) << "a failing LOGIN got no answer";
            ASSERT_TRUE(reply->Code == 4 || reply->Code == 5) << reply->Code;
            ++(reply->Code == 4 ? refused : busy);
        }
    }
    std::cout << "[ figure   ] failing LOGIN frames refused after their check: " << refused
              << ", answered busy unchecked: " << busy << std::endl;
    RecordProperty("checked", refused);
}

}  // namespace
}  // namespace server::accounts
