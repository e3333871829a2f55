// ConnectionHub over loopback, with the core's engine and test commands
// behind it: one login gate for both ports, and the connection deadlines
// as the hub applies them (peers that never log in are closed, a
// logged-in session may stay idle).

#include "server/app/net/connection_hub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/app/program_test_support.h"
#include "tests/server/core/testing/core_world.h"
#include "tests/server/core/testing/test_server_objects.h"
#include "tests/support/process_memory.h"

namespace server::net {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using server::app::testing::FrameClient;
using server::core::testing::CoreWorld;
using server::core::testing::makeRequest;

// TEST_HOLD: holds its request in a worker for HOLD_MS milliseconds (at
// most 5 s), then answers 1.
class TServerObjectTEST_HOLD final : public server::core::TBaseServer {
  public:
    void Execute() override {
        const int32_t ms = std::clamp(Request().GetAsInteger("HOLD_MS"), 0, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        Reply().Code = 1;
    }
};

// The engine's world with a hub on ephemeral loopback ports. LOGIN is the
// core's test login (attaches the session to the company named by COMPANY).
class HubWorld {
  public:
    explicit HubWorld(std::chrono::milliseconds idleTimeout,
                      const std::function<void(ConnectionHubOptions&)>& tweak = {},
                      server::core::testing::WorldOptions world = {})
        : m_world(std::move(world)), m_company(m_world.addCompany()) {
        m_world.registry().add<server::core::testing::TServerObjectTEST_LOGIN>("LOGIN");
        m_world.registry().add<TServerObjectTEST_HOLD>("TEST_HOLD");

        ConnectionHubOptions options;
        options.listenAddress = "127.0.0.1";
        options.port = 0;
        options.discovery = false;
        options.ioThreads = 2;
        options.limits.frameTimeout = 300ms;
        options.limits.idleTimeoutBeforeLogin = idleTimeout;
        if (tweak) tweak(options);
        m_hub = std::make_unique<ConnectionHub>(options, m_world.context());
        m_hub->start([this](const std::string& text) { m_errors.push_back(text); });
    }

    ConnectionHub& hub() { return *m_hub; }
    CoreWorld& world() { return m_world; }
    server::core::TCompanyStructure& company() { return m_company; }
    const std::vector<std::string>& errors() const { return m_errors; }
    // Whether the hub holds `count` sessions within five seconds.
    bool waitForSessions(size_t count) {
        const auto deadline = Clock::now() + 5s;
        while (m_world.sessions().count() < count && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return m_world.sessions().count() == count;
    }

    // The only connected node, once the hub has accepted it.
    std::shared_ptr<server::core::TServerNode> onlyNode() {
        const auto deadline = Clock::now() + 5s;
        while (m_world.context().nodes.count() == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        auto nodes = m_world.context().nodes.snapshot();
        return nodes.size() == 1 ? nodes[0] : nullptr;
    }

  private:
    CoreWorld m_world;
    server::core::TCompanyStructure& m_company;
    std::vector<std::string> m_errors;
    std::unique_ptr<ConnectionHub> m_hub;  // stops before the engine
};

// The reply to the request `id` (pushes skipped), or none.
std::optional<protocol::TClientServerMessage> ReplyTo(FrameClient& client, int32_t id) {
    for (int i = 0; i < 8; ++i) {
        auto message = client.receive(10s);
        if (!message) return std::nullopt;
        if (message->GetAsInteger("RequestID") == id && message->Code != 0) return message;
    }
    return std::nullopt;
}

TEST(ConnectionHub, BothPortsAnswerThroughOneGate) {
    HubWorld hub(20s);
    ASSERT_TRUE(hub.errors().empty());
    ASSERT_NE(hub.hub().clientPort(), 0);
    ASSERT_NE(hub.hub().nodePort(), 0);
    FrameClient client;
    FrameClient node;
    ASSERT_TRUE(client.connect(hub.hub().clientPort()));
    ASSERT_TRUE(node.connect(hub.hub().nodePort()));
    auto peerNode = hub.onlyNode();
    ASSERT_TRUE(peerNode);

    struct Case {
        bool toNode;
        const char* command;
        bool nodeLoggedIn;
        int code;
        const char* text;  // checked when not empty
    } cases[] = {
        {false, "TEST_PLAIN", false, 8, "Server TEST_PLAIN error. User is not logged in."},
        {false, "SERVERLOGIN", false, 8, "Server SERVERLOGIN error. User is not logged in."},
        {true, "NODES_INFO", false, 8, "Server NODES_INFO error. Node is not logged in."},
        {true, "LOGIN", false, 8, "Server LOGIN error. Node is not logged in."},
        {true, "TEST_PLAIN", false, 8, "Server TEST_PLAIN error. Node is not logged in."},
        // Past the gate, into the engine (no such command registered here).
        {true, "serverlogin", false, 2, ""},
        {true, "SERVERQUERYCOMPANYS", false, 2, ""},
        {true, "TEST_PLAIN", true, 1, ""},
    };
    int32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.toNode ? "node " : "client ") + c.command);
        peerNode->SetLoggedIn(c.nodeLoggedIn);
        FrameClient& peer = c.toNode ? node : client;
        ASSERT_TRUE(peer.send(makeRequest(c.command, ++id)));
        auto reply = ReplyTo(peer, id);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Code, c.code);
        if (*c.text) {
            EXPECT_EQ(reply->GetAsString("ERROR_MSG"), c.text);
        }
        if (c.toNode) {
            EXPECT_EQ(node.lastKind(), 1);  // a node's frames are Deflate
        }
    }
}

TEST(ConnectionHub, BeforeLoginAFrameWithADatasetIsRefusedAndTheConnectionServesOn) {
    HubWorld hub(20s);
    FrameClient client;
    ASSERT_TRUE(client.connect(hub.hub().clientPort()));
    // No command a client sends before login takes a dataset.
    protocol::TClientServerMessage withRows = makeRequest("LOGIN", 1);
    protocol::MemTable& rows = withRows.Dataset(0);
    rows.addFieldDef({"ID", protocol::FieldType::Integer});
    for (int i = 0; i < 3; ++i) {
        rows.append();
        rows.setInteger(0, i);
    }
    ASSERT_TRUE(client.send(withRows, 1));
    ASSERT_TRUE(client.send(makeRequest("TEST_PLAIN", 2)));
    auto reply = client.receive(10s);
    ASSERT_TRUE(reply);  // refused, never left without an answer
    EXPECT_EQ(reply->GetAsInteger("RequestID"), 1);
    EXPECT_EQ(reply->Code, 4);
    reply = client.receive(10s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetAsInteger("RequestID"), 2);
    EXPECT_EQ(reply->Code, 8);
}

TEST(ConnectionHub, ConnectionsPastThePeerOrTotalCapAreClosedAtOnce) {
    struct Case {
        const char* name;
        size_t total;
        size_t perPeer;
    } cases[] = {{"per peer", 100, 2}, {"in total", 2, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HubWorld hub(20s, [&](ConnectionHubOptions& options) {
            options.maxConnections = c.total;
            options.maxConnectionsPerPeer = c.perPeer;
        });
        auto first = std::make_unique<FrameClient>();
        FrameClient second;
        FrameClient third;
        ASSERT_TRUE(first->connect(hub.hub().clientPort()));
        ASSERT_TRUE(second.connect(hub.hub().nodePort()));  // both ports count
        ASSERT_TRUE(hub.onlyNode());                        // accepted (the ports accept apart)
        const auto accepted = Clock::now() + 5s;
        while (hub.world().sessions().count() == 0 && Clock::now() < accepted) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(third.connect(hub.hub().clientPort()));
        EXPECT_TRUE(third.closedByPeer(5s));
        // The first two are served; once one goes, a newcomer is let in.
        ASSERT_TRUE(first->send(makeRequest("TEST_PLAIN", 1)));
        auto reply = ReplyTo(*first, 1);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Code, 8);
        first.reset();
        const auto deadline = Clock::now() + 5s;
        bool admitted = false;
        while (!admitted && Clock::now() < deadline) {
            FrameClient again;
            ASSERT_TRUE(again.connect(hub.hub().clientPort()));
            ASSERT_TRUE(again.send(makeRequest("TEST_PLAIN", 2)));
            admitted = ReplyTo(again, 2).has_value();
            if (!admitted) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(admitted);
    }
}

// Logs the client in (TEST_LOGIN into the hub's company); answers its code.
int32_t logIn(HubWorld& hub, FrameClient& client) {
    protocol::TClientServerMessage login = makeRequest("LOGIN", 1);
    login.SetAsString("COMPANY", hub.company().Key());
    login.SetAsString("NAME", "Ingreso");
    if (!client.send(login)) return -1;
    auto reply = ReplyTo(client, 1);
    return reply ? reply->Code : -1;
}

TEST(ConnectionHub, PeersThatNeverLogInAreClosedALoggedInSessionStays) {
    constexpr auto kIdle = 600ms;
    HubWorld hub(kIdle);
    const auto since = Clock::now();
    FrameClient member;    // logs in
    FrameClient stranger;  // never sends
    FrameClient node;      // never sends
    ASSERT_TRUE(member.connect(hub.hub().clientPort()));
    ASSERT_TRUE(stranger.connect(hub.hub().clientPort()));
    ASSERT_TRUE(node.connect(hub.hub().nodePort()));

    protocol::TClientServerMessage login = makeRequest("LOGIN", 1);
    login.SetAsString("COMPANY", hub.company().Key());
    login.SetAsString("NAME", "Ingreso");
    ASSERT_TRUE(member.send(login));
    auto reply = ReplyTo(member, 1);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->Code, 1);

    // The two that never logged in go at their deadline, not before.
    EXPECT_TRUE(stranger.closedByPeer(5s));
    EXPECT_TRUE(node.closedByPeer(5s));
    EXPECT_GE(Clock::now() - since, kIdle - 20ms);
    EXPECT_LT(Clock::now() - since, kIdle + 5s);

    // The member stays open three idle time-outs and is still served.
    EXPECT_FALSE(member.closedByPeer(3 * kIdle));
    protocol::TClientServerMessage read = makeRequest("TEST_CODE", 2);
    read.SetAsInteger("CODE", 1);
    ASSERT_TRUE(member.send(read));
    auto answer = ReplyTo(member, 2);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Code, 1);
    EXPECT_EQ(hub.world().context().sessions.count(), 1u);
    EXPECT_EQ(hub.world().context().nodes.count(), 0u);
}

// A client that keeps asking SYSTEM_INFO-like questions without logging in
// is closed at its login deadline all the same; one that logged in stays.
TEST(ConnectionHub, ALoginDeadlineClosesAChattyPeerThatNeverLogsIn) {
    constexpr auto kLogin = 700ms;
    HubWorld hub(20s,
                 [&](ConnectionHubOptions& options) { options.limits.loginDeadline = kLogin; });
    FrameClient member;
    FrameClient chatty;
    const auto since = Clock::now();
    ASSERT_TRUE(member.connect(hub.hub().clientPort()));
    ASSERT_TRUE(chatty.connect(hub.hub().clientPort()));
    ASSERT_EQ(logIn(hub, member), 1);
    bool closed = false;
    for (int32_t id = 10; id < 40 && !closed; ++id) {
        if (!chatty.send(makeRequest("SYSTEM_INFO", id))) break;
        closed = chatty.closedByPeer(100ms);
    }
    EXPECT_TRUE(closed || chatty.closedByPeer(3s));
    EXPECT_GE(Clock::now() - since, kLogin - 20ms);
    EXPECT_LT(Clock::now() - since, kLogin + 3s);
    EXPECT_FALSE(member.closedByPeer(300ms));
}

// Whether the client gets no answer and stays open for `wait`: its
// connection waits, unread.
bool waitsUnread(FrameClient& client, std::chrono::milliseconds wait) {
    return !client.receive(wait) && !client.closedByPeer(10ms);
}

// Peers that have not logged in have a lower cap per address: past it a
// newcomer is not closed but waits, unread, until a connection of its
// address logs in or closes, and is then served, the oldest first; past
// the cap of all the address's connections a newcomer is closed at once.
TEST(ConnectionHub, ConnectionsBeforeLoginHaveALowerCapPerAddress) {
    HubWorld hub(20s, [](ConnectionHubOptions& options) {
        options.maxConnectionsPerPeer = 4;
        options.maxConnectionsPerPeerBeforeLogin = 2;
    });
    FrameClient member;
    auto stranger = std::make_unique<FrameClient>();
    ASSERT_TRUE(member.connect(hub.hub().clientPort()));
    ASSERT_TRUE(stranger->connect(hub.hub().clientPort()));
    ASSERT_TRUE(hub.waitForSessions(2));
    FrameClient third;
    FrameClient fourth;
    ASSERT_TRUE(third.connect(hub.hub().clientPort()));
    ASSERT_TRUE(third.send(makeRequest("TEST_PLAIN", 3)));
    ASSERT_TRUE(fourth.connect(hub.hub().clientPort()));
    ASSERT_TRUE(fourth.send(makeRequest("TEST_PLAIN", 4)));
    EXPECT_TRUE(waitsUnread(third, 300ms));
    EXPECT_TRUE(waitsUnread(fourth, 10ms));
    FrameClient fifth;  // the address's fifth connection
    ASSERT_TRUE(fifth.connect(hub.hub().clientPort()));
    EXPECT_TRUE(fifth.closedByPeer(5s));

    // Logged in, the member no longer counts among those before login: the
    // third's turn comes, and its request is read and answered.
    ASSERT_EQ(logIn(hub, member), 1);
    auto reply = ReplyTo(third, 3);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Code, 8);
    EXPECT_TRUE(waitsUnread(fourth, 300ms));
    // A connection that closes leaves its place to the next.
    stranger.reset();
    reply = ReplyTo(fourth, 4);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Code, 8);
    EXPECT_FALSE(member.closedByPeer(200ms));
}

// Every place to wait taken, a newcomer of another address takes one: that
// of a connection that has sent nothing while it waited (the oldest of the
// address holding most), else the newest of the address holding most when
// it holds more than the newcomer's would; else the newcomer is closed.
// The one whose place is taken is closed; the newcomer is served in its turn.
TEST(ConnectionHub, ANewcomerTakesAWaitingPlaceFromTheAddressHoldingMost) {
    for (const bool squattersSend : {false, true}) {
        SCOPED_TRACE(squattersSend ? "the squatters sent a byte" : "the squatters are idle");
        HubWorld hub(20s, [](ConnectionHubOptions& options) {
            options.maxConnectionsPerPeerBeforeLogin = 1;
            options.maxWaitingConnections = 4;
        });
        const uint16_t port = hub.hub().clientPort();
        // The squatter: one connection begun (idle), four waiting (every
        // place), which send a byte or nothing.
        std::vector<std::unique_ptr<FrameClient>> squatter;
        for (int i = 0; i < 5; ++i) {
            squatter.push_back(std::make_unique<FrameClient>());
            ASSERT_TRUE(squatter.back()->connect(port, 20s, "127.0.6.1"));
            if (i == 0) {
                ASSERT_TRUE(hub.waitForSessions(1));
            }
            if (i > 0 && squattersSend) {
                ASSERT_TRUE(squatter.back()->sendBytes({1}));
            }
        }
        std::this_thread::sleep_for(200ms);  // all accepted
        // The office: its first begins and logs in only once all four are
        // there, so the other three need waiting places.
        std::vector<std::unique_ptr<FrameClient>> office;
        for (int i = 0; i < 4; ++i) {
            office.push_back(std::make_unique<FrameClient>());
            ASSERT_TRUE(office.back()->connect(port, 20s, "127.0.7.1"));
            std::this_thread::sleep_for(100ms);  // taken in this order
        }
        for (auto& client : office) {
            protocol::TClientServerMessage login = makeRequest("LOGIN", 1);
            login.SetAsString("COMPANY", hub.company().Key());
            login.SetAsString("NAME", "Ingreso");
            client->send(login);  // the one closed may not take it
        }
        // Idle squatters give their places, the oldest first, to all three
        // that wait; squatters that sent bytes give the newest of theirs
        // while they hold more (4 > 0 + 1, 3 > 1 + 1): the office's fourth
        // is closed (2 > 2 + 1 fails).
        const std::vector<int> closedSquatters =
            squattersSend ? std::vector<int>{3, 4} : std::vector<int>{1, 2, 3};
        for (int i = 1; i < 5; ++i) {
            const bool closed = squatter[i]->closedByPeer(i == 1 ? 2s : 300ms);
            const bool expected = std::find(closedSquatters.begin(), closedSquatters.end(), i) !=
                                  closedSquatters.end();
            EXPECT_EQ(closed, expected) << "squatter " << i;
        }
        const int served = squattersSend ? 3 : 4;
        for (int i = 0; i < 4; ++i) {
            auto reply = ReplyTo(*office[i], 1);
            if (i < served) {
                ASSERT_TRUE(reply) << "office " << i;
                EXPECT_EQ(reply->Code, 1);
            } else {
                EXPECT_FALSE(reply);
                EXPECT_TRUE(office[i]->closedByPeer(1s));
            }
        }
        EXPECT_FALSE(squatter[0]->closedByPeer(10ms));
    }
}

// A peer whose connection logged in is vouched for: its connections before
// login are never the ones whose places a stranger takes, whoever holds
// most (here the stranger's second needs a place to wait, and the peer
// holds both: the stranger's is closed, not one of the peer's); and when
// every place is taken, the peer's newcomer takes that of a stranger's
// connection before login (one that sent nothing).
TEST(ConnectionHub, APeerThatLoggedInTakesStrangersPlacesNeverTheReverse) {
    HubWorld hub(20s, [](ConnectionHubOptions& options) {
        options.maxConnectionsPerPeerBeforeLogin = 1;
        options.maxWaitingConnections = 2;
        options.maxConnections = 6;
    });
    const uint16_t port = hub.hub().clientPort();
    std::vector<std::unique_ptr<FrameClient>> known;
    const auto connectKnown = [&] {
        known.push_back(std::make_unique<FrameClient>());
        return known.back()->connect(port, 20s, "127.0.7.1");
    };
    ASSERT_TRUE(connectKnown());
    ASSERT_EQ(logIn(hub, *known[0]), 1);
    // One begun, idle; two waiting with a request each (every place to wait).
    ASSERT_TRUE(connectKnown());
    ASSERT_TRUE(hub.waitForSessions(2));
    for (int i = 2; i < 4; ++i) {
        ASSERT_TRUE(connectKnown());
        ASSERT_TRUE(known.back()->send(makeRequest("TEST_PLAIN", i)));
    }
    EXPECT_TRUE(waitsUnread(*known[3], 200ms));
    FrameClient begun;
    FrameClient needsToWait;
    ASSERT_TRUE(begun.connect(port, 20s, "127.0.6.1"));
    ASSERT_TRUE(hub.waitForSessions(3));
    ASSERT_TRUE(needsToWait.connect(port, 20s, "127.0.6.1"));
    EXPECT_TRUE(needsToWait.closedByPeer(5s));

    // The sixth place is a stranger's; the peer's begun one logs in, and its
    // first waiting one begins (answered: not logged in).
    FrameClient other;
    ASSERT_TRUE(other.connect(port, 20s, "127.0.6.2"));
    ASSERT_TRUE(hub.waitForSessions(4));
    ASSERT_EQ(logIn(hub, *known[1]), 1);
    auto reply = ReplyTo(*known[2], 2);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Code, 8);
    // Every place taken, the peer's newcomer (it waits its turn) takes the
    // place of the oldest stranger's idle one.
    ASSERT_TRUE(connectKnown());
    EXPECT_TRUE(begun.closedByPeer(5s));
    EXPECT_FALSE(other.closedByPeer(200ms));
    for (size_t i = 0; i < known.size(); ++i)
        EXPECT_FALSE(known[i]->closedByPeer(10ms)) << "the peer's connection " << i;
}

// Peers that logged in hold every place left with connections before login
// that wait for nothing from the server: idle, with part of a frame, or
// with a request answered. A newcomer of another peer that logged in takes
// their places, one for each of its connections, those of the peer holding
// most first (among equals, of the one that logged in longest ago), and
// each of its LOGINs is answered; a stranger's newcomer takes none of them,
// and no logged-in connection is closed. (Before, no place of a peer that
// had logged in was ever taken: the office's second connection was closed.)
TEST(ConnectionHub, APeerThatLoggedInTakesSparePlacesOfPeersThatLoggedInToo) {
    enum class Holds { Idle, HalfAFrame, AnAnsweredRequest };
    for (const Holds holds : {Holds::Idle, Holds::HalfAFrame, Holds::AnAnsweredRequest}) {
        SCOPED_TRACE(static_cast<int>(holds));
        HubWorld hub(20s, [](ConnectionHubOptions& options) {
            options.maxConnectionsPerPeerBeforeLogin = 2;
            options.maxConnections = 8;
            options.limits.frameTimeout = 20s;  // the half frames stay
        });
        const uint16_t port = hub.hub().clientPort();
        const std::string first = "127.0.6.1";
        const std::string second = "127.0.6.2";
        const std::string office = "127.0.7.1";
        std::map<std::string, std::vector<std::unique_ptr<FrameClient>>> peers;
        const auto connect = [&](const std::string& from) {
            peers[from].push_back(std::make_unique<FrameClient>());
            return peers[from].back()->connect(port, 20s, from);
        };
        // Each peer's first connection logs in, the first peer's first.
        for (const std::string& from : {first, second, office}) {
            ASSERT_TRUE(connect(from));
            ASSERT_EQ(logIn(hub, *peers[from][0]), 1);
        }
        // Then two each that hold their places, and the office's one, idle:
        // every place is taken.
        int32_t id = 10;
        for (const std::string& from : {first, second, first, second}) {
            ASSERT_TRUE(connect(from));
            FrameClient& holder = *peers[from].back();
            if (holds == Holds::HalfAFrame) {
                ASSERT_TRUE(holder.sendBytes({0, 0, 0}));
            }
            if (holds == Holds::AnAnsweredRequest) {
                ASSERT_TRUE(holder.send(makeRequest("TEST_PLAIN", ++id)));
                auto reply = ReplyTo(holder, id);
                ASSERT_TRUE(reply);
                EXPECT_EQ(reply->Code, 8);
            }
        }
        ASSERT_TRUE(connect(office));
        ASSERT_TRUE(hub.waitForSessions(8));
        std::this_thread::sleep_for(100ms);  // the half frames read
        FrameClient stranger;
        ASSERT_TRUE(stranger.connect(port, 20s, "127.0.8.1"));
        EXPECT_TRUE(stranger.closedByPeer(5s));

        // The office's newcomers, each in turn (the first begins, the
        // others wait theirs): whose place each takes (of idle ones the
        // oldest, else the newest).
        std::vector<std::pair<std::string, size_t>> taken = {
            {first, 1}, {second, 1}, {first, 2}, {second, 2}};
        if (holds != Holds::Idle) taken = {{first, 2}, {second, 2}, {first, 1}, {second, 1}};
        for (const auto& [from, index] : taken) {
            ASSERT_TRUE(connect(office));
            EXPECT_TRUE(peers[from][index]->closedByPeer(5s)) << from << " " << index;
        }
        // No other peer holds a place before login: the next is closed.
        ASSERT_TRUE(connect(office));
        EXPECT_TRUE(peers[office].back()->closedByPeer(5s));
        peers[office].pop_back();
        // Each of the office's is served in its turn.
        for (size_t i = 1; i < peers[office].size(); ++i)
            EXPECT_EQ(logIn(hub, *peers[office][i]), 1) << "office " << i;
        for (const std::string& from : {first, second, office})
            EXPECT_FALSE(peers[from][0]->closedByPeer(10ms)) << from << "'s logged-in one";
    }
}

// LOGIN as a password check, as the server registers it: into the company
// its COMPANY_UUID names. One that carries HOLD waits until the test lets
// the held ones go (at most 20 s), and is refused.
struct HeldLogins {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;

    static HeldLogins& shared() {
        static HeldLogins held;
        return held;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        released = false;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

class TServerObjectTEST_HELD_LOGIN final : public server::core::TBaseServer {
  public:
    void Execute() override {
        if (Request().GetAsBoolean("HOLD")) {
            HeldLogins& held = HeldLogins::shared();
            std::unique_lock<std::mutex> lock(held.mutex);
            held.changed.wait_for(lock, 20s, [&held] { return held.released; });
            Reply().Code = 4;
            return;
        }
        Session()->SetCompany(Context().companies.FindByKey(Request().GetAsString("COMPANY_UUID")));
        Session()->SetUser(std::make_shared<server::core::TUser>("USR_LOGIN", "LOGIN"));
        Session()->RenewSessionID();
        Reply().Code = 1;
    }
};

// A hub whose LOGIN is the held login, beside a second company (whose
// LOGINs the tests hold); the held ones go as it ends.
class HeldLoginHub {
  public:
    explicit HeldLoginHub(const std::function<void(ConnectionHubOptions&)>& tweak = {})
        : m_hub(20s, tweak),
          m_other(m_hub.world().addCompany({"2", "Otra", "NODE-OTRA", "BRANCH-OTRA"})) {
        HeldLogins::shared().reset();
        m_hub.world().registry().remove("LOGIN");
        m_hub.world().registry().add<TServerObjectTEST_HELD_LOGIN>(
            "LOGIN", server::core::CommandRun::PasswordCheck);
    }
    ~HeldLoginHub() { HeldLogins::shared().release(); }

    uint16_t port() { return m_hub.hub().clientPort(); }
    server::core::TCompanyStructure& company() { return m_hub.company(); }
    server::core::TCompanyStructure& other() { return m_other; }
    // Whether the engine holds `count` requests (running, queued or in the
    // login lane) within ten seconds.
    bool waitForRequests(size_t count) {
        auto& engine = m_hub.world().engine();
        const auto deadline = Clock::now() + 10s;
        while (engine.QueuedCount() + engine.RunningCount() < count && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return engine.QueuedCount() + engine.RunningCount() == count;
    }
    size_t requests() {
        auto& engine = m_hub.world().engine();
        return engine.QueuedCount() + engine.RunningCount();
    }

  private:
    HubWorld m_hub;
    server::core::TCompanyStructure& m_other;
};

// A LOGIN into `company`; held (see above) when `hold`.
protocol::TClientServerMessage HeldLogin(const server::core::TCompanyStructure& company,
                                         bool hold) {
    protocol::TClientServerMessage login = makeRequest("LOGIN", 1);
    login.SetAsString("COMPANY_UUID", company.Key());
    if (hold) login.SetAsBoolean("HOLD", true);
    return login;
}

// The places an address holds before login are its companies' each, as the
// workers are: the office's sixteen LOGINs into one company, waiting for its
// answer, leave the LOGIN into the other company from the same address to
// be read and answered at once (before, it waited unread until one of the
// sixteen was answered); a seventeenth into the first company is put off,
// never reaching the engine, until one of the sixteen is answered, holding
// one of the places to wait meanwhile (here the only one: an eighteenth is
// closed), and is then answered too.
TEST(ConnectionHub, LoginsWaitingForOneCompanyLeaveTheAddressesPlacesToAnother) {
    constexpr int kPlaces = 16;  // the default per address
    HeldLoginHub hub([](ConnectionHubOptions& options) { options.maxWaitingConnections = 1; });
    std::vector<std::unique_ptr<FrameClient>> held;
    for (int i = 0; i <= kPlaces; ++i) {
        held.push_back(std::make_unique<FrameClient>());
        ASSERT_TRUE(held.back()->connect(hub.port()));
        ASSERT_TRUE(held.back()->send(HeldLogin(hub.other(), true)));
    }
    ASSERT_TRUE(hub.waitForRequests(kPlaces));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(hub.requests(), static_cast<size_t>(kPlaces)) << "the seventeenth was not put off";
    FrameClient noPlace;
    ASSERT_TRUE(noPlace.connect(hub.port()));
    ASSERT_TRUE(noPlace.send(HeldLogin(hub.other(), true)));
    EXPECT_TRUE(noPlace.closedByPeer(5s)) << "a login put off with no place to wait";

    FrameClient office;
    ASSERT_TRUE(office.connect(hub.port()));
    const auto asked = Clock::now();
    ASSERT_TRUE(office.send(HeldLogin(hub.company(), false)));
    auto reply = ReplyTo(office, 1);
    ASSERT_TRUE(reply) << "no answer while the other company's LOGINs wait";
    EXPECT_EQ(reply->Code, 1);
    EXPECT_LT(Clock::now() - asked, 2s);

    HeldLogins::shared().release();
    for (size_t i = 0; i < held.size(); ++i) {
        auto answer = ReplyTo(*held[i], 1);
        ASSERT_TRUE(answer) << "held LOGIN " << i;
        EXPECT_EQ(answer->Code, 4);
    }
}

// The places before login rank by network (IPv4 /16) as well as by address:
// a flood of LOGINs waiting for the server, one connection from each of
// many fresh addresses of eight /16 networks, holds every place; a
// newcomer of a ninth network takes the place of one of them, since the
// flood's networks hold more than the newcomer's would, though each of
// their addresses holds no more than the newcomer's (before, the
// newcomer was closed). Ten such newcomers, one after another, are each
// answered, and the flood's connections whose places they took closed.
TEST(ConnectionHub, NewcomersOfAQuietNetworkTakePlacesFromAFloodOfManyNetworks) {
    constexpr int kNetworks = 8;
    constexpr int kAddresses = 8;
    constexpr int kNewcomers = 10;
    HeldLoginHub hub(
        [](ConnectionHubOptions& options) { options.maxConnections = kNetworks * kAddresses; });
    std::vector<std::unique_ptr<FrameClient>> flood;
    for (int network = 1; network <= kNetworks; ++network) {
        for (int address = 1; address <= kAddresses; ++address) {
            flood.push_back(std::make_unique<FrameClient>());
            const std::string from =
                "127." + std::to_string(network) + ".0." + std::to_string(address);
            ASSERT_TRUE(flood.back()->connect(hub.port(), 10s, from)) << from;
            ASSERT_TRUE(flood.back()->send(HeldLogin(hub.other(), true)));
        }
    }
    ASSERT_TRUE(hub.waitForRequests(flood.size()));

    std::vector<std::unique_ptr<FrameClient>> newcomers;  // they keep their places
    for (int i = 0; i < kNewcomers; ++i) {
        newcomers.push_back(std::make_unique<FrameClient>());
        FrameClient& newcomer = *newcomers.back();
        const std::string from = "127.99.0." + std::to_string(i + 1);
        ASSERT_TRUE(newcomer.connect(hub.port(), 10s, from));
        ASSERT_TRUE(newcomer.send(HeldLogin(hub.company(), false)));
        auto reply = ReplyTo(newcomer, 1);
        ASSERT_TRUE(reply) << "newcomer " << from << " got no answer";
        EXPECT_EQ(reply->Code, 1);
    }
    int closed = 0;
    for (const auto& client : flood) closed += client->closedByPeer(10ms) ? 1 : 0;
    EXPECT_EQ(closed, kNewcomers);
}

// Over an IPv6 listener each connection comes from a port of its own: the
// caps count the peer's address without its port, so connections from ::1
// that never log in stop at the cap as from 127.0.0.1.
TEST(ConnectionHub, AnIpv6PeerIsCountedByItsAddressNotItsPort) {
    if (!server::app::testing::HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback (::1)";
    HubWorld hub(20s, [](ConnectionHubOptions& options) {
        options.listenAddress = "::1";
        options.maxConnectionsPerPeer = 3;
        options.maxConnectionsPerPeerBeforeLogin = 2;
    });
    const uint16_t port = hub.hub().clientPort();
    FrameClient member;
    FrameClient stranger;
    ASSERT_TRUE(member.connectIpv6(port));
    ASSERT_TRUE(stranger.connectIpv6(port));
    ASSERT_TRUE(hub.waitForSessions(2));
    for (const auto& session : hub.world().sessions().snapshot()) {
        EXPECT_EQ(session->Connection().peerAddress(), "::1");
        EXPECT_EQ(session->Connection().peerText().rfind("[::1]:", 0), 0u)
            << session->Connection().peerText();
    }
    FrameClient third;
    ASSERT_TRUE(third.connectIpv6(port));
    ASSERT_TRUE(third.send(makeRequest("TEST_PLAIN", 5)));
    EXPECT_TRUE(waitsUnread(third, 300ms));
    FrameClient fourth;  // past the cap of the address
    ASSERT_TRUE(fourth.connectIpv6(port));
    EXPECT_TRUE(fourth.closedByPeer(5s));

    // Logged in, the member leaves room for the one that waits.
    ASSERT_EQ(logIn(hub, member), 1);
    auto reply = ReplyTo(third, 5);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Code, 8);
    EXPECT_FALSE(member.closedByPeer(200ms));
}

// The server's request memory: a logged-in client's request that does not
// fit waits (its connection reads nothing more) until an earlier one is
// answered and gives its memory back; one that never fits is answered busy
// once the wait is over. Before login the budget plays no part.
TEST(ConnectionHub, RequestsPastTheServersRequestMemoryWaitThenAreAnsweredBusy) {
    constexpr size_t kMiB = size_t{1} << 20;
    // A request of 3 MiB (plain) costs 6 MiB while it is decoded (its
    // frame and the stream read out of it) and holds 3 MiB until answered.
    HubWorld hub(20s, [](ConnectionHubOptions& options) {
        options.requestMemoryBytes = 8 * kMiB;
        options.requestMemoryWait = 1500ms;
        options.requestMemoryRetry = 20ms;
    });
    FrameClient first;
    FrameClient second;
    ASSERT_TRUE(first.connect(hub.hub().clientPort()));
    ASSERT_TRUE(second.connect(hub.hub().clientPort()));
    ASSERT_EQ(logIn(hub, first), 1);
    ASSERT_EQ(logIn(hub, second), 1);
    auto carrying = [](const char* command, int32_t id, size_t bytes) {
        protocol::TClientServerMessage request = makeRequest(command, id);
        request.Stream(0).write(std::string(bytes, 'x'));
        return request;
    };

    // The first holds 3 MiB for 400 ms; the second's 6 MiB wait for it.
    protocol::TClientServerMessage held = carrying("TEST_HOLD", 10, 3 * kMiB);
    held.SetAsInteger("HOLD_MS", 400);
    const auto since = Clock::now();
    ASSERT_TRUE(first.send(held));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(second.send(carrying("TEST_PLAIN", 11, 3 * kMiB)));
    auto reply = ReplyTo(second, 11);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Code, 1);
    EXPECT_GE(Clock::now() - since, 380ms);
    reply = ReplyTo(first, 10);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Code, 1);

    // Never fits: busy after the wait, and the connection serves on.
    const auto bigSince = Clock::now();
    ASSERT_TRUE(first.send(carrying("TEST_PLAIN", 12, 6 * kMiB)));
    reply = ReplyTo(first, 12);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Code, 5);
    EXPECT_NE(reply->GetAsString("ERROR_MSG").find("busy"), std::string::npos);
    EXPECT_GE(Clock::now() - bigSince, 1400ms);
    // A frame larger than the whole memory is never held: after the wait it
    // is read past, and answered busy from its first bytes.
    for (int kind : {protocol::ckNone, protocol::ckDeflate}) {
        protocol::TClientServerMessage huge = carrying("TEST_PLAIN", 14 + kind, 10 * kMiB);
        if (kind == protocol::ckDeflate) {
            // Incompressible, so that its frame is as large as its stream.
            std::string noise(10 * kMiB, ' ');
            uint32_t x = 1;
            for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
            huge.Stream(0).clear();
            huge.Stream(0).write(noise);
        }
        ASSERT_TRUE(first.send(huge, kind));
        reply = ReplyTo(first, 14 + kind);
        ASSERT_TRUE(reply) << kind;
        EXPECT_EQ(reply->Code, 5);
    }
    ASSERT_TRUE(first.send(carrying("TEST_PLAIN", 13, 3 * kMiB)));
    reply = ReplyTo(first, 13);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Code, 1);  // everything given back
}

// Logged-in senders of Deflate frames that expand to large streams, all at
// once: what the server holds for them (the frames, the bodies as they are
// inflated, the requests) stays within its request memory, each is
// answered (done or busy), and the server answers on.
TEST(ConnectionHub, LargeCompressedRequestsAtOnceStayWithinTheRequestMemory) {
    constexpr size_t kMiB = size_t{1} << 20;
    constexpr size_t kBudget = 64 * kMiB;
    HubWorld hub(20s, [](ConnectionHubOptions& options) {
        options.ioThreads = 4;
        options.limits.frameTimeout = 10s;
        options.requestMemoryBytes = kBudget;
        options.requestMemoryWait = 15s;
        options.requestMemoryRetry = 20ms;
    });
    constexpr int kClients = 8;
    std::vector<std::unique_ptr<FrameClient>> clients;
    std::vector<std::vector<uint8_t>> frames;
    protocol::TClientServerMessage request = makeRequest("TEST_PLAIN", 0);
    request.Stream(0).write(std::string(24 * kMiB, '\0'));
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<FrameClient>());
        ASSERT_TRUE(clients.back()->connect(hub.hub().clientPort()));
        ASSERT_EQ(logIn(hub, *clients.back()), 1);
        request.SetAsInteger("RequestID", 100 + i);
        frames.push_back(protocol::encodeFrame(request, protocol::ckDeflate));
    }
    request.Clear();

    const size_t before = test_support::residentBytes();
    ASSERT_TRUE(test_support::resetPeakRss());
    for (int i = 0; i < kClients; ++i) ASSERT_TRUE(clients[i]->sendBytes(frames[i]));
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        // One after another they fit; the last may wait for all the others.
        auto reply = clients[i]->receive(60s);
        for (int pushes = 0; pushes < 20 && reply && reply->Code == 0; ++pushes)
            reply = clients[i]->receive(60s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->GetAsInteger("RequestID"), 100 + i);
        EXPECT_TRUE(reply->Code == 1 || reply->Code == 5) << reply->Code;
    }
    const size_t peak = test_support::peakResidentBytes();
    // Decoded all at once (four I/O threads) they would take well over
    // three times the memory; the engine's own work on a request comes on
    // top of it.
    EXPECT_LT(peak - std::min(peak, before), 3 * kBudget);
    for (int i = 0; i < kClients; ++i) {
        ASSERT_TRUE(clients[i]->send(makeRequest("TEST_PLAIN", 200 + i)));
        auto reply = clients[i]->receive(20s);
        for (int pushes = 0; pushes < 20 && reply && reply->Code == 0; ++pushes)
            reply = clients[i]->receive(20s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->GetAsInteger("RequestID"), 200 + i);
        EXPECT_EQ(reply->Code, 1);
    }
}

// How long a SYSTEM_INFO on a new connection waits for its answer; none
// when it got none within 10 s.
std::optional<std::chrono::milliseconds> systemInfoLatency(HubWorld& hub) {
    const auto since = Clock::now();
    FrameClient probe;
    if (!probe.connect(hub.hub().clientPort(), 10s)) return std::nullopt;
    if (!probe.send(makeRequest("SYSTEM_INFO", 77))) return std::nullopt;
    auto reply = ReplyTo(probe, 77);
    if (!reply || reply->Code != 1) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
}

// Sixteen logged-in senders of frames that inflate to large bodies, of
// every compressed kind and with datasets, some past the decoded caps:
// reading them holds no I/O thread (one here), so a SYSTEM_INFO on a new
// connection is answered within a second throughout, and every bomb is
// answered with its RequestID: done, busy, or refused.
TEST(ConnectionHub, BombsAreReadOffTheIoThreadsAndEachIsAnswered) {
    constexpr size_t kMiB = size_t{1} << 20;
    HubWorld hub(20s, [](ConnectionHubOptions& options) {
        options.ioThreads = 1;
        options.frameThreads = 2;
        options.limits.frameTimeout = 20s;
        options.limits.maxDecompressedBytes = 40 * kMiB;
        options.requestMemoryBytes = 160 * kMiB;
        options.requestMemoryWait = 3s;
        options.requestMemoryRetry = 20ms;
    });
    hub.world().registry().add<server::core::testing::TServerObjectTEST_INLINE>(
        "SYSTEM_INFO", server::core::CommandRun::Inline);
    struct Bomb {
        int kind;
        size_t streamBytes;  // of zeros
        int nullRows;        // rows of null cells in a dataset
        bool pastCaps;
    };
    const Bomb kBombs[] = {
        {protocol::ckDeflate, 32 * kMiB, 0, false}, {protocol::ckLzh, 32 * kMiB, 0, false},
        {protocol::ckLzrw1kh, 32 * kMiB, 0, false}, {protocol::ckDeflate, 48 * kMiB, 0, true},
        {protocol::ckLzrw1kh, 48 * kMiB, 0, true},  {protocol::ckDeflate, 0, 800'000, false},
        {protocol::ckLzrw1kh, 0, 1'500'000, true},  {protocol::ckLzh, 0, 1'500'000, true},
    };
    constexpr int kClients = 16;
    std::vector<std::unique_ptr<FrameClient>> clients;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<bool> pastCaps;
    for (int i = 0; i < kClients; ++i) {
        const Bomb& bomb = kBombs[i % std::size(kBombs)];
        clients.push_back(std::make_unique<FrameClient>());
        ASSERT_TRUE(clients.back()->connect(hub.hub().clientPort()));
        ASSERT_EQ(logIn(hub, *clients.back()), 1);
        protocol::TClientServerMessage request = makeRequest("TEST_PLAIN", 100 + i);
        if (bomb.streamBytes) request.Stream(0).write(std::string(bomb.streamBytes, '\0'));
        if (bomb.nullRows) {
            protocol::MemTable& rows = request.Dataset(0);
            for (int f = 0; f < 4; ++f)
                rows.addFieldDef({"F" + std::to_string(f), protocol::FieldType::Integer});
            rows.open();
            rows.reserveRows(static_cast<size_t>(bomb.nullRows));
            for (int r = 0; r < bomb.nullRows; ++r) rows.append();
        }
        frames.push_back(protocol::encodeFrame(request, bomb.kind));
        pastCaps.push_back(bomb.pastCaps);
    }
    std::vector<std::thread> senders;
    for (int i = 0; i < kClients; ++i)
        senders.emplace_back([&, i] { clients[i]->sendBytes(frames[i]); });
    std::chrono::milliseconds worst{0};
    for (int probe = 0; probe < 12; ++probe) {
        const auto latency = systemInfoLatency(hub);
        ASSERT_TRUE(latency) << probe;
        worst = std::max(worst, *latency);
        std::this_thread::sleep_for(100ms);
    }
    RecordProperty("worst_system_info_ms", static_cast<int>(worst.count()));
    EXPECT_LT(worst, 1000ms);
    for (std::thread& sender : senders) sender.join();
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        // The others' pushes may come first.
        auto reply = clients[i]->receive(30s);
        for (int pushes = 0; pushes < 4 * kClients && reply && reply->Code == 0; ++pushes)
            reply = clients[i]->receive(30s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->GetAsInteger("RequestID"), 100 + i);
        if (pastCaps[i]) {
            EXPECT_EQ(reply->Code, 4) << reply->GetAsString("ERROR_MSG");
        } else {
            EXPECT_TRUE(reply->Code == 1 || reply->Code == 5) << reply->Code;
        }
    }
}

// The frame of a SYSTEM_INFO as large as the cap before login allows.
std::vector<uint8_t> largestBeforeLogin(int32_t id) {
    protocol::TClientServerMessage request = makeRequest("SYSTEM_INFO", id);
    const size_t empty = protocol::encodeFrame(request, 0).size();
    request.SetAsString("PAD", std::string(kDefaultMaxFrameBeforeLogin - empty - 16, 'p'));
    std::vector<uint8_t> frame = protocol::encodeFrame(request, 0);
    EXPECT_LE(frame.size() - 4, kDefaultMaxFrameBeforeLogin);
    return frame;
}

// Connections that never log in, each with all but the last byte of the
// largest frame taken before login: what they hold stays within the total
// of frames before login (the rest wait unread, then are read past and
// answered busy), and a frame past the cap before login closes its
// connection.
TEST(ConnectionHub, FramesBeforeLoginStayWithinTheirTotal) {
    constexpr size_t kKiB = size_t{1} << 10;
    constexpr size_t kTotal = 256 * kKiB;
    HubWorld hub(20s, [](ConnectionHubOptions& options) {
        options.limits.frameTimeout = 20s;
        options.preLoginMemoryBytes = kTotal;
        options.requestMemoryWait = 800ms;
        options.requestMemoryRetry = 20ms;
    });
    hub.world().registry().add<server::core::testing::TServerObjectTEST_INLINE>(
        "SYSTEM_INFO", server::core::CommandRun::Inline);
    const auto largest = largestBeforeLogin;
    constexpr int kAddresses = 3;
    constexpr int kPerAddress = 16;
    std::vector<std::unique_ptr<FrameClient>> clients;
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < kAddresses * kPerAddress; ++i) {
        frames.push_back(largest(100 + i));
        clients.push_back(std::make_unique<FrameClient>());
    }
    const size_t before = test_support::residentBytes();
    for (int a = 0; a < kAddresses; ++a) {
        for (int c = 0; c < kPerAddress; ++c) {
            FrameClient& client = *clients[a * kPerAddress + c];
            ASSERT_TRUE(
                client.connect(hub.hub().clientPort(), 10s, "127.0.0." + std::to_string(20 + a)));
            // All but the last byte (the RequestID is in the first bytes).
            const std::vector<uint8_t>& frame = frames[a * kPerAddress + c];
            ASSERT_TRUE(client.sendBytes({frame.begin(), frame.end() - 1}));
        }
    }
    std::this_thread::sleep_for(400ms);
    const size_t now = test_support::residentBytes();
    const size_t held = now - std::min(before, now);
    RecordProperty("held_kib", static_cast<int>(held >> 10));
    // Without a total they would hold 48 frames of 64 KiB (and at the old
    // cap of 1 MiB, 48 MiB); what each connection holds besides (its
    // session, its read buffer and what was read of a frame that waits)
    // comes on top of the total.
    // Under AddressSanitizer the resident size holds its shadow memory and
    // the freed blocks it keeps aside: it says nothing of what the frames
    // hold there.
    if (!kUnderAddressSanitizer) {
        EXPECT_LT(held, kTotal + kAddresses * kPerAddress * 48 * kKiB);
    }
    // The last bytes: every frame is answered, by the command or busy.
    std::this_thread::sleep_for(600ms);  // past the wait: the rest are read past
    int answered = 0;
    int busy = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(clients[i]->sendBytes({frames[i].back()}));
        auto reply = ReplyTo(*clients[i], static_cast<int32_t>(100 + i));
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->Code == 1 || reply->Code == 5) << reply->Code;
        ++(reply->Code == 1 ? answered : busy);
    }
    EXPECT_GT(answered, 0);
    EXPECT_GT(busy, 0);
    // Past the cap before login: closed.
    FrameClient over;
    ASSERT_TRUE(over.connect(hub.hub().clientPort()));
    std::vector<uint8_t> tooLarge = largest(99);
    tooLarge.insert(tooLarge.end() - 1, 64, 'p');
    protocol::putFrameCount(tooLarge.data(), static_cast<uint32_t>(tooLarge.size() - 4));
    ASSERT_TRUE(over.sendBytes(tooLarge));
    EXPECT_TRUE(over.closedByPeer(5s));
}

// Connections that never log in send their large frames a piece each in
// turn, so that between them they fill the total before any frame is whole.
// The frames read past give back what they were granted at once: the others
// go on, and some are answered by the command, not all busy.
TEST(ConnectionHub, FramesStoppedHalfWayBeforeLoginDoNotStarveTheRest) {
    constexpr size_t kKiB = size_t{1} << 10;
    constexpr size_t kPiece = 16 * kKiB;
    HubWorld hub(20s, [](ConnectionHubOptions& options) {
        options.limits.frameTimeout = 30s;
        options.preLoginMemoryBytes = 256 * kKiB;
        options.requestMemoryWait = 300ms;
        options.requestMemoryRetry = 20ms;
    });
    hub.world().registry().add<server::core::testing::TServerObjectTEST_INLINE>(
        "SYSTEM_INFO", server::core::CommandRun::Inline);
    constexpr int kClients = 16;
    std::vector<std::unique_ptr<FrameClient>> clients;
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < kClients; ++i) {
        frames.push_back(largestBeforeLogin(100 + i));
        clients.push_back(std::make_unique<FrameClient>());
        ASSERT_TRUE(clients[i]->connect(hub.hub().clientPort(), 10s,
                                        "127.0.0." + std::to_string(30 + i % 2)));
    }
    // A piece of every frame in turn, all but the last byte.
    const size_t body = frames.front().size() - 1;
    for (size_t at = 0; at < body; at += kPiece) {
        for (int i = 0; i < kClients; ++i) {
            const auto& frame = frames[i];
            const size_t end = std::min(at + kPiece, frame.size() - 1);
            if (at >= end) continue;
            ASSERT_TRUE(clients[i]->sendBytes({frame.begin() + at, frame.begin() + end}));
            std::this_thread::sleep_for(5ms);  // read piece by piece
        }
    }
    std::this_thread::sleep_for(400ms);  // past the wait of the first stopped
    int answered = 0;
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(clients[i]->sendBytes({frames[i].back()}));
        auto reply = ReplyTo(*clients[i], 100 + i);
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->Code == 1 || reply->Code == 5) << reply->Code;
        answered += reply->Code == 1;
    }
    EXPECT_GT(answered, 0);
}

// Rounds of pipelined requests, inline and worker commands mixed, all in one
// write; answers the RequestIDs in the order their replies came (pushes
// skipped), bounded in count and time.
std::vector<int32_t> pipelinedMix(FrameClient& client, int rounds) {
    const char* const kRound[] = {"TEST_READ", "TEST_INLINE", "TEST_INLINE", "TEST_CODE",
                                  "TEST_INLINE"};
    std::vector<uint8_t> bytes;
    int32_t id = 100;
    for (int round = 0; round < rounds; ++round) {
        for (const char* command : kRound) {
            protocol::TClientServerMessage request = makeRequest(command, ++id);
            request.SetAsInteger("CODE", 1);
            const std::vector<uint8_t> frame = protocol::encodeFrame(request, 0);
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
    }
    std::vector<int32_t> order;
    if (!client.sendBytes(bytes)) return order;
    const size_t expected = static_cast<size_t>(id - 100);
    const auto deadline = Clock::now() + 60s;
    for (size_t frames = 0; frames < 4 * expected && order.size() < expected; ++frames) {
        auto message = client.receive(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(deadline - Clock::now(), Clock::duration::zero())));
        if (!message) break;
        if (message->Code == 0) continue;  // a push
        EXPECT_EQ(message->Code, 1) << message->GetAsString("ERROR_MSG");
        order.push_back(message->GetAsInteger("RequestID"));
    }
    return order;
}

TEST(ConnectionHub, InlineRepliesNeverOvertakeARequestStillInAWorker) {
    // One worker answers in arrival order: pipelined inline commands among
    // database reads must come back in exactly that order.
    server::core::testing::WorldOptions oneWorker;
    oneWorker.workerLimit = 1;
    HubWorld hub(20s, {}, oneWorker);
    FrameClient client;
    ASSERT_TRUE(client.connect(hub.hub().clientPort()));
    ASSERT_EQ(logIn(hub, client), 1);
    constexpr int kRounds = 40;
    const std::vector<int32_t> order = pipelinedMix(client, kRounds);
    std::vector<int32_t> expected(5 * kRounds);
    std::iota(expected.begin(), expected.end(), 101);
    EXPECT_EQ(order, expected);
}

TEST(ConnectionHub, EveryPipelinedRequestIsAnsweredOnceAcrossBothRoads) {
    HubWorld hub(20s);
    std::vector<std::unique_ptr<FrameClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<FrameClient>());
        ASSERT_TRUE(clients.back()->connect(hub.hub().clientPort()));
        ASSERT_EQ(logIn(hub, *clients.back()), 1);
    }
    constexpr int kRounds = 60;
    std::vector<std::vector<int32_t>> orders(clients.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < clients.size(); ++i) {
        threads.emplace_back([&, i] { orders[i] = pipelinedMix(*clients[i], kRounds); });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<int32_t> expected(5 * kRounds);
    std::iota(expected.begin(), expected.end(), 101);
    for (std::vector<int32_t>& order : orders) {
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order, expected);
    }
}

// 272 connections from 17 addresses (16 each, the cap before login) begin
// frames of the largest size before login: with their count alone, or with
// all but their last byte. Their frames take the total of frames before
// login as their bytes arrive and leave part of it to complete requests:
// a LOGIN from another address is answered within a second whatever they
// hold (it waited the whole wait and was answered busy when the counts
// took the total).
TEST(ConnectionHub, ALoginIsAnsweredWhateverHalfFramesBeforeLoginHold) {
    struct Case {
        const char* name;
        bool bytes;  // all but the last byte, or the count alone
    };
    for (const Case& c : {Case{"counts", false}, Case{"all but the last byte", true}}) {
        SCOPED_TRACE(c.name);
        HubWorld hub(20s, [](ConnectionHubOptions& options) {
            options.limits.frameTimeout = 20s;
            options.maxConnectionsPerPeerBeforeLogin = 16;
        });
        constexpr int kAddresses = 17;
        constexpr int kPerAddress = 16;
        const std::vector<uint8_t> frame = largestBeforeLogin(100);
        const std::vector<uint8_t> count = {0, 1, 0, 0};  // 64 KiB announced
        std::vector<std::unique_ptr<FrameClient>> holders;
        for (int a = 0; a < kAddresses; ++a) {
            for (int i = 0; i < kPerAddress; ++i) {
                holders.push_back(std::make_unique<FrameClient>());
                ASSERT_TRUE(holders.back()->connect(hub.hub().clientPort(), 10s,
                                                    "127.0.0." + std::to_string(30 + a)));
                ASSERT_TRUE(holders.back()->sendBytes(
                    c.bytes ? std::vector<uint8_t>(frame.begin(), frame.end() - 1) : count));
            }
        }
        ASSERT_TRUE(hub.waitForSessions(kAddresses * kPerAddress));
        std::this_thread::sleep_for(300ms);  // their bytes read
        const auto since = Clock::now();
        FrameClient member;
        ASSERT_TRUE(member.connect(hub.hub().clientPort(), 10s, "127.0.0.99"));
        protocol::TClientServerMessage login = makeRequest("LOGIN", 1);
        login.SetAsString("COMPANY", hub.company().Key());
        login.SetAsString("NAME", "Ingreso");
        ASSERT_TRUE(member.send(login));
        auto reply = ReplyTo(member, 1);
        const auto latency =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
        RecordProperty(std::string("login_ms_") + (c.bytes ? "bytes" : "counts"),
                       static_cast<int>(latency.count()));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Code, 1) << reply->GetAsString("ERROR_MSG");
        EXPECT_LT(latency, 1000ms);
    }
}

// A request whose dataset defines 60,000 fields, in one frame.
std::vector<uint8_t> wideDatasetFrame(int32_t id) {
    protocol::TClientServerMessage request = makeRequest("TEST_PLAIN", id);
    protocol::MemTable& wide = request.Dataset(0);
    for (int f = 0; f < 60'000; ++f)
        wide.addFieldDef({"F" + std::to_string(f), protocol::FieldType::Integer});
    wide.open();
    return protocol::encodeFrame(request, protocol::ckNone);
}

// Four logged-in connections send datasets of 60,000 field definitions:
// refused at once, before their definitions are read, and each answered;
// meanwhile another client's compressed request (a frame worker's) is
// answered within a second.
TEST(ConnectionHub, WideDatasetsLeaveTheFrameWorkersToOthers) {
    HubWorld hub(20s, [](ConnectionHubOptions& options) {
        options.limits.frameTimeout = 20s;
        options.frameThreads = 4;
    });
    std::vector<std::unique_ptr<FrameClient>> senders;
    for (int i = 0; i < 4; ++i) {
        senders.push_back(std::make_unique<FrameClient>());
        ASSERT_TRUE(senders.back()->connect(hub.hub().clientPort()));
        ASSERT_EQ(logIn(hub, *senders.back()), 1);
    }
    FrameClient other;
    ASSERT_TRUE(other.connect(hub.hub().clientPort(), 10s, "127.0.0.2"));
    ASSERT_EQ(logIn(hub, other), 1);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(senders[i]->sendBytes(wideDatasetFrame(100 + i)));
    std::this_thread::sleep_for(100ms);
    protocol::TClientServerMessage request = makeRequest("TEST_PLAIN", 7);
    request.Stream(0).write(std::string(100 * 1024, 'z'));
    const auto since = Clock::now();
    ASSERT_TRUE(other.send(request, protocol::ckDeflate));
    auto reply = ReplyTo(other, 7);
    const auto latency =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
    RecordProperty("compressed_request_ms", static_cast<int>(latency.count()));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Code, 1);
    EXPECT_LT(latency, 1000ms);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto refused = ReplyTo(*senders[i], 100 + i);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->Code, 4);
    }
}

// A refused frame is answered with its RequestID wherever its line stands,
// after 100 KiB of other parameters: one whose body inflates past the cap
// (its RequestID found by inflating its parameter lines a piece at a time),
// one read past for want of memory (found as its bytes went by); one that
// names none is answered without one (as a synchronous request is).
TEST(ConnectionHub, ARefusedFrameIsAnsweredWhereverItsRequestIDStands) {
    constexpr size_t kMiB = size_t{1} << 20;
    HubWorld hub(20s, [](ConnectionHubOptions& options) {
        options.limits.frameTimeout = 20s;
        options.limits.maxDecompressedBytes = kMiB;
        options.requestMemoryBytes = 2 * kMiB;
        options.requestMemoryWait = 300ms;
        options.requestMemoryRetry = 20ms;
    });
    FrameClient client;
    ASSERT_TRUE(client.connect(hub.hub().clientPort()));
    ASSERT_EQ(logIn(hub, client), 1);
    const auto late = [](int32_t id, size_t streamBytes) {
        protocol::TClientServerMessage m;
        m.Code = 0;
        for (int i = 0; i < 2000; ++i)
            m.SetAsString("PAD" + std::to_string(i), std::string(48, 'p'));
        m.SetAsString("Server", "TEST_PLAIN");
        if (id) m.SetAsInteger("RequestID", id);
        m.Stream(0).write(std::string(streamBytes, '\0'));
        return m;
    };
    struct Case {
        const char* name;
        int32_t id;
        int kind;
        size_t streamBytes;
        int code;
    };
    const Case cases[] = {
        {"inflates past the cap", 11, protocol::ckDeflate, 4 * kMiB, 4},
        {"no memory for it", 12, protocol::ckNone, 3 * kMiB, 5},
        {"no RequestID", 0, protocol::ckDeflate, 4 * kMiB, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(client.send(late(c.id, c.streamBytes), c.kind));
        std::optional<protocol::TClientServerMessage> reply;
        for (int i = 0; i < 8 && (!reply || reply->Code == 0); ++i) reply = client.receive(10s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Code, c.code) << reply->GetAsString("ERROR_MSG");
        EXPECT_EQ(reply->GetAsInteger("RequestID"), c.id);
        EXPECT_EQ(reply->HasParam("RequestID"), c.id != 0);
    }
    // The connection serves on.
    ASSERT_TRUE(client.send(makeRequest("TEST_PLAIN", 13)));
    auto reply = ReplyTo(client, 13);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Code, 1);
}

}  // namespace
}  // namespace server::net
