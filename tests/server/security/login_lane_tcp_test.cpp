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
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/core/engine/login_memory_file.h"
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

// Single LOGINs with a wrong password, the i-th from the address `from(i)`
// (a fresh one each), about `perSecond` a second for `length`, from a
// thread of its own; every connection stays open so that its answer can be
// read, or only the latest `keepLast` (0: all) as an attacker that does
// not wait for answers.
class Flood {
  public:
    Flood(uint16_t port, std::function<std::string(int)> from, std::string user, int perSecond,
          Clock::duration length, int most = 2000, size_t keepLast = 0)
        : m_thread([this, port, from = std::move(from), user = std::move(user), perSecond, length,
                    most, keepLast] {
              const auto start = Clock::now();
              for (int i = 0; i < most && !m_stop.load() && Clock::now() - start < length; ++i) {
                  std::this_thread::sleep_until(start + i * (1000ms / perSecond));
                  auto client = std::make_unique<FrameClient>();
                  auto login = request("LOGIN", {{"UserName", user}, {"Password", "mala"}});
                  if (!client->connect(port, 5s, from(i)) || !client->send(login)) {
                      m_failed = true;
                      return;
                  }
                  m_ids.push_back(login.GetAsInteger("RequestID"));
                  m_clients.push_back(std::move(client));
                  if (keepLast > 0 && m_clients.size() > keepLast)
                      m_clients[m_clients.size() - keepLast - 1].reset();
              }
          }) {}
    ~Flood() { stop(); }
    // Ends the flood; false when a connection or a send failed.
    bool stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return !m_failed.load();
    }
    size_t size() const { return m_clients.size(); }
    // A sample of fifty of those kept (after stop()) is answered: refused
    // after its check (4) or busy after its delay (5), never closed
    // unanswered.
    void expectAnswered() {
        const auto deadline = Clock::now() + 120s;
        const size_t first =
            static_cast<size_t>(std::find_if(m_clients.begin(), m_clients.end(),
                                             [](const auto& c) { return c != nullptr; }) -
                                m_clients.begin());
        const size_t step = std::max<size_t>(1, (m_clients.size() - first) / 50);
        for (size_t i = first; i < m_clients.size(); i += step) {
            auto reply = replyTo(*m_clients[i], m_ids[i], deadline);
            ASSERT_TRUE(reply) << "a wrong LOGIN got no answer";
            ASSERT_TRUE(reply->Code == 4 || reply->Code == 5) << reply->Code;
        }
    }

  private:
    std::vector<std::unique_ptr<FrameClient>> m_clients;
    std::vector<int> m_ids;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::thread m_thread;  // last: it starts once the rest is made
};

// The i-th fresh address of 127.2.0.0/16.
std::string freshIn127_2(int i) {
    return "127.2." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
}

// Right LOGINs, one after another, each from `from(i)`: answers how long
// each took (-1: not answered code 1; its code is printed).
std::vector<long> loginsOneByOne(uint16_t port, int count,
                                 const std::function<std::string(int)>& from,
                                 const char* user = kPlainUser,
                                 const char* password = kPlainPassword) {
    std::vector<long> times;
    for (int i = 0; i < count; ++i) {
        FrameClient client;
        if (!client.connect(port, 20s, from(i))) {
            times.push_back(-1);
            continue;
        }
        auto login = request("LOGIN", {{"UserName", user}, {"Password", password}});
        const auto sent = Clock::now();
        auto reply = client.send(login)
                         ? replyTo(client, login.GetAsInteger("RequestID"), sent + 60s)
                         : std::nullopt;
        const auto took = duration_cast<milliseconds>(Clock::now() - sent).count();
        if (!reply || reply->Code != 1)
            std::cout << "[ figure   ] login " << i << " from " << from(i) << ": code "
                      << (reply ? reply->Code : -1) << std::endl;
        times.push_back(reply && reply->Code == 1 ? static_cast<long>(took) : -1);
        std::this_thread::sleep_for(300ms);
    }
    return times;
}

void printTimes(const std::string& what, const std::vector<long>& times) {
    std::cout << "[ figure   ] " << what << ", in ms (-1: not code 1):";
    for (long t : times) std::cout << " " << t;
    std::cout << std::endl;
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

// `count` right LOGINs at once, the i-th from `from(i)`, each on a
// connection of its own: answers how many were answered code 1 and the
// slowest of them.
std::pair<int, milliseconds> loginsAtOnce(uint16_t port, int count,
                                          const std::function<std::string(int)>& from,
                                          const char* user = kPlainUser,
                                          const char* password = kPlainPassword) {
    std::vector<std::unique_ptr<FrameClient>> office;
    for (int i = 0; i < count; ++i) {
        office.push_back(std::make_unique<FrameClient>());
        if (!office.back()->connect(port, 20s, from(i))) return {0, 0ms};
    }
    std::vector<int> ids;
    const auto sent = Clock::now();
    for (auto& client : office) {
        auto login = request("LOGIN", {{"UserName", user}, {"Password", password}});
        ids.push_back(login.GetAsInteger("RequestID"));
        client->send(login);
    }
    int loggedIn = 0;
    milliseconds slowest{0};
    std::map<int, int> others;  // code (-1: no reply) -> count
    for (int i = 0; i < count; ++i) {
        auto reply = replyTo(*office[i], ids[i], sent + 60s);
        if (reply && reply->Code == 1) {
            ++loggedIn;
            slowest = std::max(slowest, duration_cast<milliseconds>(Clock::now() - sent));
        } else {
            ++others[reply ? reply->Code : -1];
        }
    }
    for (auto [code, n] : others) std::cout << "[ figure   ] code " << code << ": " << n << "\n";
    return {loggedIn, slowest};
}

// `count` right LOGINs of the plain user at once from one address.
std::pair<int, milliseconds> officeAtOnce(uint16_t port, int count, const std::string& from) {
    return loginsAtOnce(port, count, [&](int) { return from; });
}

// Wrong LOGINs naming a real account (KOTAR, which logged in before), each
// from a fresh address at about 250 a second: right LOGINs of that account
// from new addresses (each its first) are not held up nor turned away. The
// account lifts nobody once a few of those checks have failed; the flood
// weighs on its networks from the moment its logins wait, before any of
// their checks has ended (on a loaded machine, seconds later), and a
// network where nobody logged in ranks after one where somebody did. The
// flood comes from one other /16, from a fresh /16 for each address, and
// from other /24s of the new addresses' own /16.
TEST(LoginLaneOverTcp, RightLoginsFromNewAddressesGetInBesideWrongOnesNamingTheirAccount) {
    ASSERT_TRUE(allowOpenFiles(2 * 2000 + 512));
    struct Case {
        const char* what;
        std::function<std::string(int)> flood;
    };
    const Case cases[] = {
        {"another /16", freshIn127_2},
        {"a fresh /16 each",
         [](int i) {
             return "127." + std::to_string(16 + i % 200) + "." + std::to_string(i / 200) + ".1";
         }},
        // Last: its failures weigh on the new addresses' /16 for a minute.
        {"other /24s of the same /16",
         [](int i) {
             return "127.0." + std::to_string(100 + i / 250) + "." + std::to_string(i % 250 + 1);
         }},
    };
    server::staff::testing::GatewayWorld g;  // KOTAR logged in from 127.0.0.1
    const uint16_t port = g.world.program->clientPort();
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(cases[c].what);
        // A minute apart in effect: each round's new addresses are its own.
        const int round = static_cast<int>(c);
        Flood flood(port, cases[c].flood, "KOTAR", 250, 6s);
        std::this_thread::sleep_for(1s);
        const auto times = loginsOneByOne(
            port, 10,
            [round](int i) {
                return "127.0." + std::to_string(10 + round) + "." + std::to_string(i + 1);
            },
            "KOTAR", "KOTAR");
        ASSERT_TRUE(flood.stop());
        printTimes(std::to_string(flood.size()) +
                       " wrong LOGINs naming KOTAR from fresh addresses (" + cases[c].what +
                       ") at 250/s; KOTAR from 10 new addresses",
                   times);
        for (long t : times) {
            EXPECT_GE(t, 0);
            // The client's own time-out; about one check on an idle machine
            // (before, 10 of 10 were answered busy on a loaded one).
            EXPECT_LT(t, 10000);
        }
        // The flood itself is answered (a sample of the first round's).
        if (c == 0) flood.expectAnswered();
    }
}

// The lane's counts of the last minute slide: none starts again at a
// minute mark. Ten right LOGINs of KOTAR at once, each from an address of
// its own in a new /16 where nobody logged in, sent 20, 61 and 121 seconds
// into a flood of wrong LOGINs naming KOTAR from fresh addresses of 50
// other /16s (about 250 a second), are answered code 1, never busy: the
// flood's networks keep what they asked in the last minute from the
// arrival of each of their logins, whether its check has failed yet or
// not (on a loaded machine few have), and the ten, waiting together, do
// not rank one another behind them. The lane's clock is moved on by the
// test (the flood runs seconds, the lane sees minutes); the flood keeps
// its latest 1,250 connections open.
TEST(LoginLaneOverTcp, ANewNetworkGetsInAtAnyTimeIntoALongFlood) {
    ASSERT_TRUE(allowOpenFiles(2 * (1250 + 10) + 512));
    auto ahead = std::make_shared<std::atomic<Clock::rep>>(0);
    server::staff::testing::GatewayWorld g([ahead](server::app::ProgramOptions& options) {
        options.engine.loginLane.clock = [ahead] {
            return Clock::now() + Clock::duration(ahead->load());
        };
    });
    const uint16_t port = g.world.program->clientPort();
    const auto laneNow = [&] { return Clock::now() + Clock::duration(ahead->load()); };
    const auto start = laneNow();
    Flood flood(
        port,
        [](int i) {
            const int n = i / 50;
            return "127." + std::to_string(16 + i % 50) + "." + std::to_string(n / 250) + "." +
                   std::to_string(n % 250 + 1);
        },
        "KOTAR", 250, 120s, 30000, 1250);
    std::this_thread::sleep_for(3s);
    int round = 0;
    for (const auto into : {20s, 61s, 121s}) {
        // The lane's clock goes on to 3 s before the moment, and the flood
        // runs those 3 s.
        const auto moved = start + into - 3s - laneNow();
        if (moved > Clock::duration::zero()) *ahead += moved.count();
        std::this_thread::sleep_for(3s);
        const auto at = duration_cast<milliseconds>(laneNow() - start);
        const auto [loggedIn, slowest] = loginsAtOnce(
            port, 10,
            [round](int i) {
                return "127." + std::to_string(240 + round) + ".0." + std::to_string(i + 1);
            },
            "KOTAR", "KOTAR");
        std::cout << "[ figure   ] " << at.count()
                  << " ms into a flood of wrong LOGINs naming KOTAR from fresh addresses of 50 "
                     "/16s at 250/s: "
                  << loggedIn << " of 10 right LOGINs at once from a new /16 answered code 1, "
                  << "the slowest in " << slowest.count() << " ms" << std::endl;
        EXPECT_EQ(loggedIn, 10) << at.count() << " ms into the flood";
        ++round;
    }
    ASSERT_TRUE(flood.stop());
    std::cout << "[ figure   ] the flood: " << flood.size() << " wrong LOGINs" << std::endl;
    flood.expectAnswered();
}

// The addresses that logged in are kept in the data folder: after a
// restart an office of 128 behind one address that logged in before it
// ranks before a flood of wrong LOGINs from fresh addresses at about 250 a
// second (the first of its own network), and all 128 get in within
// seconds.
TEST(LoginLaneOverTcp, AnOfficeThatLoggedInBeforeARestartGetsInBesideAFlood) {
    ASSERT_TRUE(allowOpenFiles(2 * (2000 + 128) + 512));
    server::app::ProgramOptions options;
    server::staff::testing::GatewayWorld g(
        [&](server::app::ProgramOptions& given) { options = given; });
    const std::string office = "127.0.9.1";
    ASSERT_GE(loginsOneByOne(g.world.program->clientPort(), 1, [&](int) { return office; })[0], 0);
    g.admin.reset();
    g.world.program->stop();
    g.world.program.reset();
    // What was kept: the office's address among those that logged in.
    const server::core::LoginMemory kept = server::core::readLoginMemory(
        g.world.folder.path(), Clock::now(), std::chrono::system_clock::now());
    EXPECT_TRUE(std::any_of(kept.addresses.begin(), kept.addresses.end(),
                            [&](const auto& a) { return a.first == office; }));

    g.world.program = std::make_unique<server::app::ServerProgram>(options, g.world.view);
    g.world.program->start();
    const uint16_t port = g.world.program->clientPort();
    // The flood's first fresh addresses are of the office's own network, so
    // that only its memory sets the office apart; then others.
    Flood flood(
        port, [](int i) { return i < 250 ? "127.0.9." + std::to_string(i + 2) : freshIn127_2(i); },
        kPlainUser, 250, 6s);
    std::this_thread::sleep_for(1s);
    const auto [loggedIn, slowest] = officeAtOnce(port, 128, office);
    ASSERT_TRUE(flood.stop());
    std::cout << "[ figure   ] after a restart, beside " << flood.size()
              << " wrong LOGINs from fresh addresses at 250/s: " << loggedIn
              << " of 128 of the office answered code 1, the slowest in " << slowest.count()
              << " ms" << std::endl;
    EXPECT_EQ(loggedIn, 128);
    EXPECT_LT(slowest, 30s);  // no wait limit for it; well under on an idle machine
    flood.expectAnswered();
}

// The addresses remembered for their successes are bounded (here 20), but
// successes of new addresses, however many, push out none that logged in
// within the day: an office that logged in before 30 others still ranks
// before fresh addresses of its own network that flood it with wrong
// LOGINs, and the file the server keeps holds it.
TEST(LoginLaneOverTcp, SuccessesOfManyNewAddressesDoNotPushAnOfficeOutOfMemory) {
    ASSERT_TRUE(allowOpenFiles(2 * 2000 + 512));
    server::staff::testing::GatewayWorld g([](server::app::ProgramOptions& options) {
        options.engine.loginLane.trustedAddresses = 20;
    });
    const uint16_t port = g.world.program->clientPort();
    const std::string office = "127.0.9.1";
    ASSERT_GE(loginsOneByOne(port, 1, [&](int) { return office; })[0], 0);
    // 30 others log in, each from an address of its own, 8 at a time.
    for (int round = 0; round < 4; ++round) {
        std::vector<std::thread> others;
        for (int i = round * 8; i < std::min(30, round * 8 + 8); ++i) {
            others.emplace_back([port, i] {
                auto c = std::make_unique<FrameClient>();
                ASSERT_TRUE(c->connect(port, 20s, "127.3.0." + std::to_string(i + 1)));
                auto login = plainLogin();
                ASSERT_TRUE(c->send(login));
                auto reply = replyTo(*c, login.GetAsInteger("RequestID"), Clock::now() + 60s);
                ASSERT_TRUE(reply);
                EXPECT_EQ(reply->Code, 1);
            });
        }
        for (auto& t : others) t.join();
    }
    // Fresh addresses of the office's own /24 and /16 weigh on its networks
    // as on theirs: only its memory puts it first.
    Flood flood(
        port, [](int i) { return "127.0.9." + std::to_string(i + 2); }, kPlainUser, 250, 1s, 250);
    std::this_thread::sleep_for(1s);
    const auto times = loginsOneByOne(port, 10, [&](int) { return office; });
    ASSERT_TRUE(flood.stop());
    printTimes("after 30 other addresses logged in (20 remembered), beside " +
                   std::to_string(flood.size()) +
                   " wrong LOGINs from fresh addresses of its network, the office",
               times);
    for (long t : times) {
        EXPECT_GE(t, 0);
        EXPECT_LT(t, 3000);  // about one check; before, 7 to 9 s behind the flood
    }
    flood.expectAnswered();
    g.admin.reset();
    g.world.program->stop();
    const server::core::LoginMemory kept = server::core::readLoginMemory(
        g.world.folder.path(), Clock::now(), std::chrono::system_clock::now());
    EXPECT_LE(kept.addresses.size(), 20u);
    EXPECT_TRUE(std::any_of(kept.addresses.begin(), kept.addresses.end(),
                            [&](const auto& a) { return a.first == office; }));
}

// 64 addresses hold every place to wait before login (1,024) with
// connections that send nothing: an office's 40 connections at once from
// one address (16 begin, 24 need places) take places of theirs, and all
// 40 are answered code 1 within seconds; only the 24 idle connections whose
// places they took are closed.
TEST(LoginLaneOverTcp, AnOfficeGetsInWhenIdleConnectionsHoldEveryPlaceToWait) {
    constexpr int kSquatters = 64;
    constexpr int kEach = 32;  // 16 begun, 16 waiting
    ASSERT_TRUE(allowOpenFiles(2 * (kSquatters * kEach + 40) + 512));
    server::staff::testing::GatewayWorld g([](server::app::ProgramOptions& options) {
        // None of the idle ones is closed for its own deadline meanwhile.
        options.net.limits.idleTimeoutBeforeLogin = 600s;
        options.net.limits.loginDeadline = 600s;
    });
    const uint16_t port = g.world.program->clientPort();
    std::vector<std::unique_ptr<FrameClient>> idle(kSquatters * kEach);
    std::atomic<bool> connected{true};
    const auto since = Clock::now();
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int a = t; a < kSquatters; a += 8) {
                    for (int i = 0; i < kEach; ++i) {
                        auto c = std::make_unique<FrameClient>();
                        if (!c->connect(port, 20s, "127.4.0." + std::to_string(a + 1)))
                            connected = false;
                        idle[a * kEach + i] = std::move(c);
                    }
                }
            });
        }
        for (auto& t : threads) t.join();
    }
    ASSERT_TRUE(connected);
    const auto took = duration_cast<milliseconds>(Clock::now() - since);
    std::this_thread::sleep_for(1s);  // all accepted
    const auto [loggedIn, slowest] = officeAtOnce(port, 40, "127.0.9.1");
    size_t closed = 0;
    // An idle one has nothing to read unless the server closed it.
    for (auto& c : idle) closed += c->readable(0ms) && c->closedByPeer(1s) ? 1 : 0;
    std::cout << "[ figure   ] beside " << idle.size() << " idle connections of " << kSquatters
              << " addresses (made in " << took.count() << " ms): " << loggedIn
              << " of 40 of the office answered code 1, the slowest in " << slowest.count()
              << " ms; " << closed << " idle ones closed for their places" << std::endl;
    EXPECT_EQ(loggedIn, 40);
    EXPECT_LT(slowest, 30s);
    EXPECT_EQ(closed, 24u);
}

// Every place is held before login: by 256 addresses with 16 connections
// each (all 4,096 connections the server takes), idle or each with 3 bytes
// of a frame, of strangers or of addresses where a user without rights (no
// group) logged in once each, after the office, from the office's own /16
// and /24; or by 64 strangers' addresses with 32 connections that each sent
// 3 bytes of a frame and stopped (16 begun, 16 waiting: every place to
// wait). An office of 40
// from an address that logged in before takes their places, one for each
// of its connections (the idle ones first), and every LOGIN of it is
// answered code 1; none of its connections is closed. Strangers never take
// its places. (Before, the idle connections of addresses that had logged
// in kept every place: 0 of 40.)
TEST(LoginLaneOverTcp, AnOfficeThatLoggedInBeforeTakesThePlacesOthersHoldBeforeLogin) {
    struct Case {
        const char* what;
        int addresses;
        int each;
        bool halfFrame;  // each sends 3 bytes of a frame's count
        bool loggedIn;   // each address logged in once before
        // Every connection of the office needs one of the 4,096; only
        // those that wait (at most 24: the 16 begun may log in first) need
        // a place to wait.
        size_t placesTaken;
        bool exactly;
    };
    const Case cases[] = {
        {"4,096 idle connections of strangers", 256, 16, false, false, 40, true},
        {"4,096 idle connections of addresses a user without rights logged in from", 256, 16, false,
         true, 40, true},
        {"4,096 connections with half a frame of addresses a user without rights logged in "
         "from",
         256, 16, true, true, 40, true},
        {"2,048 connections with half a frame", 64, 32, true, false, 24, false},
    };
    ASSERT_TRUE(allowOpenFiles(2 * (4096 + 40) + 512));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server::staff::testing::GatewayWorld g([](server::app::ProgramOptions& options) {
            // None of the holders' is closed for its own deadline meanwhile.
            options.net.limits.idleTimeoutBeforeLogin = 600s;
            options.net.limits.loginDeadline = 600s;
            options.net.limits.frameTimeout = 600s;
        });
        const uint16_t port = g.world.program->clientPort();
        const std::string office = "127.0.9.1";
        ASSERT_GE(loginsOneByOne(port, 1, [&](int) { return office; })[0], 0);
        const auto holder = [&](int a) {
            return c.loggedIn ? "127.0." + std::to_string(a) + ".2"
                              : "127.5." + std::to_string(a) + ".1";
        };
        // Eight threads, each over its share of the addresses.
        const auto eachAddress = [&](const std::function<bool(int)>& work) {
            std::atomic<bool> done{true};
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; ++t) {
                threads.emplace_back([&, t] {
                    for (int a = t; a < c.addresses; a += 8)
                        if (!work(a)) done = false;
                });
            }
            for (auto& thread : threads) thread.join();
            return done.load();
        };
        if (c.loggedIn) {
            const auto since = Clock::now();
            ASSERT_TRUE(eachAddress([&](int a) {
                FrameClient client;
                auto login = plainLogin();
                if (!client.connect(port, 20s, holder(a)) || !client.send(login)) return false;
                auto reply = replyTo(client, login.GetAsInteger("RequestID"), Clock::now() + 60s);
                return reply && reply->Code == 1;
            }));
            std::cout << "[ figure   ] " << c.addresses << " addresses logged in as " << kPlainUser
                      << " in " << duration_cast<milliseconds>(Clock::now() - since).count()
                      << " ms" << std::endl;
        }
        // The holders take every place: nothing else is open.
        g.admin.reset();
        auto& sessions = g.world.program->runtime().context().sessions;
        for (int i = 0; i < 500 && sessions.count() > 0; ++i) std::this_thread::sleep_for(20ms);
        ASSERT_EQ(sessions.count(), 0u);
        std::vector<std::unique_ptr<FrameClient>> holders(
            static_cast<size_t>(c.addresses * c.each));
        const bool connected = eachAddress([&](int a) {
            bool ok = true;
            for (int i = 0; i < c.each; ++i) {
                auto client = std::make_unique<FrameClient>();
                if (!client->connect(port, 20s, holder(a)) ||
                    (c.halfFrame && !client->sendBytes({0, 0, 0})))
                    ok = false;
                holders[static_cast<size_t>(a * c.each + i)] = std::move(client);
            }
            return ok;
        });
        ASSERT_TRUE(connected);
        // Accepted in the order they came: the holders before the office.
        const auto [loggedIn, slowest] = officeAtOnce(port, 40, office);
        size_t closed = 0;
        // A holder's has nothing to read unless the server closed it.
        for (auto& client : holders) closed += client->readable(0ms) && client->closedByPeer(1s);
        std::cout << "[ figure   ] beside " << holders.size() << " connections of " << c.addresses
                  << " addresses that hold them before login (" << c.what << "): " << loggedIn
                  << " of 40 of the office answered code 1, the slowest in " << slowest.count()
                  << " ms; " << closed << " holders' closed for their places" << std::endl;
        EXPECT_EQ(loggedIn, 40);
        if (c.exactly) {
            EXPECT_EQ(closed, c.placesTaken);
        }
        EXPECT_LE(closed, c.placesTaken);
    }
}

}  // namespace
}  // namespace server::accounts
