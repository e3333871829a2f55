// The failed-login throttle over real connections from several loopback
// addresses: LOGIN and REMOTEDB_LOGIN count the checks of one account
// whatever spelling of its id the database takes for it (any case, trailing
// blanks), so neither a new spelling from the guessing address nor one from
// another address gets past the account's cap; and both commands take the
// id in any case.
#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace server::accounts
