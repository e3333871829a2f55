// Logins as offices and attackers make them, over real connections from
// loopback addresses: many right LOGINs at once from one address (an office
// behind a router: more connections than the address may hold before
// login) all get in, the later ones waiting their turn; an address that
// logged in before gets in beside a flood of failing LOGINs, each from a
// fresh address. Times are reported; outcomes are asserted.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/staff/gateway/gateway_world.h"

namespace server::accounts {
namespace {

using server::app::testing::FrameClient;
using server::staff::testing::kPlainPassword;
using server::staff::testing::kPlainUser;
using server::staff::testing::request;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Raises the open files this process may hold (both ends of every
// connection live here); false when it cannot have `needed`.
bool allowOpenFiles(rlim_t needed) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < needed && files.rlim_max >= needed) {
        files.rlim_cur = needed;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    ::getrlimit(RLIMIT_NOFILE, &files);
    return files.rlim_cur >= needed;
}

// The reply to the request `id` (pushes and other replies skipped), or
// none by the deadline.
std::optional<protocol::TClientServerMessage> replyTo(FrameClient& client, int id,
                                                      Clock::time_point deadline) {
    for (int i = 0; i < 1000; ++i) {
        const auto left = duration_cast<milliseconds>(deadline - Clock::now());
        if (left <= 0ms) return std::nullopt;
        auto reply = client.receive(left);
        if (!reply) return std::nullopt;
        if (reply->Code != 0 && reply->GetAsInteger("RequestID") == id) return reply;
    }
    return std::nullopt;
}

protocol::TClientServerMessage plainLogin(const char* password = kPlainPassword) {
    return request("LOGIN", {{"UserName", kPlainUser}, {"Password", password}});
}

// 40, 100 and 128 right LOGINs at once from 127.0.0.1, past the 16
// connections it may hold before login: each connection is accepted, the
// later ones wait unread for a place and then their turn in the login lane,
// and every one is answered code 1; none is closed or answered busy.
TEST(LoginLaneOverTcp, AnOfficeBehindOneAddressLogsInAtOnce) {
    ASSERT_TRUE(allowOpenFiles(2 * 128 + 512));
    server::staff::testing::GatewayWorld g;
    const uint16_t port = g.world.program->clientPort();
    for (const int count : {40, 100, 128}) {
        SCOPED_TRACE(std::to_string(count) + " at once");
        std::vector<std::unique_ptr<FrameClient>> office;
        for (int i = 0; i < count; ++i) {
            office.push_back(std::make_unique<FrameClient>());
            ASSERT_TRUE(office.back()->connect(port, 20s, "127.0.0.1"));
        }
        std::vector<int> ids;
        const auto sent = Clock::now();
        for (auto& client : office) {
            auto login = plainLogin();
            ids.push_back(login.GetAsInteger("RequestID"));
            ASSERT_TRUE(client->send(login));
        }
        // Generous: the logins are checked a few at a time on a loaded machine.
        const auto deadline = sent + 180s;
        int loggedIn = 0;
        milliseconds slowest{0};
        std::map<int, int> others;  // code (-1: no reply) -> count
        for (int i = 0; i < count; ++i) {
            auto reply = replyTo(*office[i], ids[i], deadline);
            const int code = reply ? reply->Code : -1;
            if (code == 1) {
                ++loggedIn;
                slowest = std::max(slowest, duration_cast<milliseconds>(Clock::now() - sent));
            } else {
                ++others[code];
            }
        }
        std::cout << "[ figure   ] " << count
                  << " right LOGINs at once from one address: " << loggedIn
                  << " answered code 1, the slowest in " << slowest.count() << " ms";
        for (auto [code, n] : others) std::cout << "; code " << code << ": " << n;
        std::cout << std::endl;
        RecordProperty("slowest_ms_" + std::to_string(count), static_cast<int>(slowest.count()));
        EXPECT_EQ(loggedIn, count);
        // Logged in, each is served (a place that waited was given whole).
        auto info = request("SYSTEM_INFO");
        ASSERT_TRUE(office.back()->send(info));
        auto answer = replyTo(*office.back(), info.GetAsInteger("RequestID"), Clock::now() + 30s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Code, 1);
    }
}

// An address that logged in before, beside single wrong LOGINs each from a
// fresh address at about 250 a second (more than the lane checks): its ten
// right LOGINs rank before every one of them and are answered code 1, each
// within a few seconds. Each failing LOGIN is answered too, checked or
// (once the lane is full) busy after its delay, never closed unanswered.
TEST(LoginLaneOverTcp, AnAddressThatLoggedInBeforeGetsInBesideAFloodOfFreshAddresses) {
    constexpr int kFloodPerSecond = 250;
    constexpr auto kFlood = 6s;
    constexpr int kMaxFlood = 2000;
    ASSERT_TRUE(allowOpenFiles(2 * kMaxFlood + 512));
    server::staff::testing::GatewayWorld g;
    const uint16_t port = g.world.program->clientPort();
    const std::string office = "127.0.9.1";
    {
        FrameClient first;
        ASSERT_TRUE(first.connect(port, 20s, office));
        auto login = plainLogin();
        ASSERT_TRUE(first.send(login));
        auto reply = replyTo(first, login.GetAsInteger("RequestID"), Clock::now() + 60s);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->Code, 1) << reply->GetAsString("ERROR_MSG");
    }

    // The flood: a fresh address (127.2.x.y) every 4 ms, one wrong LOGIN.
    std::vector<std::unique_ptr<FrameClient>> flood;
    std::vector<int> floodIds;
    std::atomic<bool> stop{false};
    std::atomic<bool> floodFailed{false};
    std::thread sender([&] {
        const auto start = Clock::now();
        for (int i = 0; i < kMaxFlood && !stop.load() && Clock::now() - start < kFlood; ++i) {
            std::this_thread::sleep_until(start + i * (1000ms / kFloodPerSecond));
            auto client = std::make_unique<FrameClient>();
            const std::string from =
                "127.2." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
            auto login = plainLogin("mala");
            if (!client->connect(port, 5s, from) || !client->send(login)) {
                floodFailed = true;
                break;
            }
            floodIds.push_back(login.GetAsInteger("RequestID"));
            flood.push_back(std::move(client));
        }
    });
    // Once the flood has filled the lane's checks for a second, the ten.
    std::this_thread::sleep_for(1s);
    int loggedIn = 0;
    milliseconds slowest{0};
    std::vector<long> times;
    for (int i = 0; i < 10; ++i) {
        FrameClient client;
        ASSERT_TRUE(client.connect(port, 20s, office));
        auto login = plainLogin();
        const auto sent = Clock::now();
        ASSERT_TRUE(client.send(login));
        auto reply = replyTo(client, login.GetAsInteger("RequestID"), sent + 60s);
        const auto took = duration_cast<milliseconds>(Clock::now() - sent);
        times.push_back(static_cast<long>(took.count()));
        slowest = std::max(slowest, took);
        ASSERT_TRUE(reply) << "login " << i << " got no answer";
        EXPECT_EQ(reply->Code, 1) << "login " << i << ": " << reply->GetAsString("ERROR_MSG");
        if (reply->Code == 1) ++loggedIn;
        std::this_thread::sleep_for(300ms);
    }
    stop = true;
    sender.join();
    ASSERT_FALSE(floodFailed);
    std::cout << "[ figure   ] " << flood.size() << " wrong LOGINs from fresh addresses at "
              << kFloodPerSecond << "/s; the address that logged in before: " << loggedIn
              << " of 10 answered code 1, in ms:";
    for (long t : times) std::cout << " " << t;
    std::cout << " (slowest " << slowest.count() << ")" << std::endl;
    RecordProperty("slowest_ms", static_cast<int>(slowest.count()));
    EXPECT_EQ(loggedIn, 10);
    EXPECT_LT(slowest, 10s);  // the client's own time-out; typically well under a second

    // A sample of the flood is answered: refused after its check (4) or
    // busy after its delay (5).
    const auto deadline = Clock::now() + 120s;
    int refused = 0;
    int busy = 0;
    for (size_t i = 0; i < flood.size(); i += std::max<size_t>(1, flood.size() / 50)) {
        auto reply = replyTo(*flood[i], floodIds[i], deadline);
        ASSERT_TRUE(reply) << "a wrong LOGIN got no answer";
        ASSERT_TRUE(reply->Code == 4 || reply->Code == 5) << reply->Code;
        ++(reply->Code == 4 ? refused : busy);
    }
    std::cout << "[ figure   ] of a sample of the flood: " << refused
              << " refused after the check, " << busy << " busy" << std::endl;
}

// A login the lane turns away (here a lane of one waiting, so that wrong
// LOGINs from three addresses at once overflow it) is answered busy, but
// only after its delay: a client that asks again on "busy" cannot spin.
// The others are checked and refused.
TEST(LoginLaneOverTcp, ALoginTurnedAwayIsAnsweredBusyAfterItsDelayNotAtOnce) {
    constexpr auto kHoldBack = 1500ms;
    server::staff::testing::GatewayWorld g([&](server::app::ProgramOptions& options) {
        options.engine.loginLane.running = 1;
        options.engine.loginLane.pending = 1;
        options.engine.loginLane.holdBack = kHoldBack;
    });
    const uint16_t port = g.world.program->clientPort();
    constexpr int kClients = 4;
    std::vector<std::unique_ptr<FrameClient>> clients;
    std::vector<int> ids;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<FrameClient>());
        ASSERT_TRUE(clients.back()->connect(port, 20s, "127.0.5." + std::to_string(i + 1)));
    }
    const auto sent = Clock::now();
    for (auto& client : clients) {
        auto login = plainLogin("mala");
        ids.push_back(login.GetAsInteger("RequestID"));
        ASSERT_TRUE(client->send(login));
    }
    int busy = 0;
    milliseconds soonestBusy = 3600s;
    for (int i = 0; i < kClients; ++i) {
        auto reply = replyTo(*clients[i], ids[i], sent + 60s);
        ASSERT_TRUE(reply) << "a wrong LOGIN got no answer";
        ASSERT_TRUE(reply->Code == 4 || reply->Code == 5) << reply->Code;
        if (reply->Code == 5) {
            ++busy;
            soonestBusy = std::min(soonestBusy, duration_cast<milliseconds>(Clock::now() - sent));
        }
    }
    std::cout << "[ figure   ] " << busy << " of " << kClients
              << " wrong LOGINs turned away; the soonest busy answer after " << soonestBusy.count()
              << " ms" << std::endl;
    EXPECT_GE(busy, 1);
    EXPECT_GE(soonestBusy, kHoldBack - 50ms);
}

}  // namespace
}  // namespace server::accounts
