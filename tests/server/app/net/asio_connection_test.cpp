// AsioConnection over loopback: frames written in order to a reading peer,
// a peer that stops reading dropped once its queue passes the cap, and the
// frame and idle deadlines with short time-outs.
#include "server/app/net/asio_connection.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace server::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An io_context on its own thread with one accepted connection.
struct Loopback {
    Loopback() : work(asio::make_work_guard(io)), acceptor(io) {
        asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        acceptor.open(endpoint.protocol());
        acceptor.bind(endpoint);
        acceptor.listen();
        thread = std::thread([this] { io.run(); });
    }
    ~Loopback() {
        work.reset();
        io.stop();
        thread.join();
    }
    // Connects `peer` and returns the server side, started with the probe
    // and a frame handler that counts into `frames` (when given).
    std::shared_ptr<AsioConnection> accept(asio::ip::tcp::socket& peer, ConnectionLimits limits,
                                           AsioConnection::LoginProbe loggedIn = {},
                                           std::atomic<int>* frames = nullptr) {
        std::promise<asio::ip::tcp::socket> accepted;
        acceptor.async_accept([&](const std::error_code& error, asio::ip::tcp::socket s) {
            if (!error) accepted.set_value(std::move(s));
        });
        peer.connect(acceptor.local_endpoint());
        auto future = accepted.get_future();
        if (future.wait_for(5s) != std::future_status::ready) return nullptr;
        auto connection = std::make_shared<AsioConnection>(future.get(), limits);
        connection->start(
            [frames](protocol::ByteStream&) {
                if (frames) ++*frames;
            },
            [] {}, std::move(loggedIn));
        return connection;
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    asio::ip::tcp::acceptor acceptor;
    std::thread thread;
};

server::core::Frame frameOf(size_t size, uint8_t fill) {
    return std::make_shared<const std::vector<uint8_t>>(size, fill);
}

// A frame of the wire: the count, then `size` bytes.
std::vector<uint8_t> wireFrame(uint8_t size) {
    std::vector<uint8_t> bytes = {0, 0, 0, size};
    bytes.resize(4 + size, 'x');
    return bytes;
}

// Waits until the server closes the connection, discarding what arrives;
// answers the time since `since`, or none when it stays open past `timeout`.
std::optional<milliseconds> closedAfter(asio::ip::tcp::socket& peer, Clock::time_point since,
                                        milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (int i = 0; i < 10000 && Clock::now() < deadline; ++i) {
        pollfd p{peer.native_handle(), POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char buffer[256];
            if (::recv(peer.native_handle(), buffer, sizeof(buffer), 0) <= 0) {
                return std::chrono::duration_cast<milliseconds>(Clock::now() - since);
            }
        }
    }
    return std::nullopt;
}

ConnectionLimits deadlines(milliseconds frame, milliseconds idle) {
    ConnectionLimits limits;
    limits.frameTimeout = frame;
    limits.idleTimeoutBeforeLogin = idle;
    return limits;
}

TEST(AsioConnection, WritesQueuedFramesInOrder) {
    Loopback loop;
    asio::io_context clientIo;
    asio::ip::tcp::socket peer(clientIo);
    auto connection = loop.accept(peer, {});
    ASSERT_TRUE(connection);
    for (uint8_t i = 0; i < 50; ++i) connection->send(frameOf(1000, i));
    std::vector<uint8_t> received(50 * 1000);
    asio::read(peer, asio::buffer(received));
    for (size_t i = 0; i < 50; ++i) EXPECT_EQ(received[i * 1000], i) << i;
    EXPECT_TRUE(connection->connected());
}

TEST(AsioConnection, PeerThatStopsReadingIsDroppedAtTheQueueCap) {
    Loopback loop;
    asio::io_context clientIo;
    asio::ip::tcp::socket peer(clientIo);
    ConnectionLimits limits;
    limits.maxQueuedBytes = 1u << 20;
    auto connection = loop.accept(peer, limits);
    ASSERT_TRUE(connection);
    // The peer never reads: the kernel buffers fill, then the queue.
    bool refused = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (int i = 0; i < 4000 && !refused && std::chrono::steady_clock::now() < deadline; ++i) {
        try {
            connection->send(frameOf(64 * 1024, 7));
        } catch (const server::core::SessionSendError&) {
            refused = true;
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_FALSE(connection->connected());
    EXPECT_THROW(connection->send(frameOf(10, 1)), server::core::SessionSendError);
}

// Each case closes by one deadline (the other one is far): measured from
// before the connect, the close comes no earlier than the deadline and
// well within a few seconds of it.
TEST(AsioConnection, ADeadlineThatPassesClosesTheConnection) {
    constexpr milliseconds kShort{300};
    constexpr milliseconds kFar{20'000};
    std::vector<uint8_t> frameThenCount = wireFrame(3);
    frameThenCount.push_back(0);
    std::vector<uint8_t> countAndHalf = wireFrame(20);
    countAndHalf.resize(4 + 10);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loggedIn;
        ConnectionLimits limits;
    } cases[] = {
        {"idle, never logged in", {}, false, deadlines(kFar, kShort)},
        {"two bytes of the count", {0, 0}, false, deadlines(kShort, kFar)},
        {"the count and half the body", countAndHalf, false, deadlines(kShort, kFar)},
        {"a frame, then the first byte of the next", frameThenCount, false,
         deadlines(kShort, kFar)},
        {"half a frame of a logged-in peer", countAndHalf, true, deadlines(kShort, kShort)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loopback loop;
        asio::io_context clientIo;
        asio::ip::tcp::socket peer(clientIo);
        const auto since = Clock::now();
        const bool loggedIn = c.loggedIn;
        auto connection = loop.accept(peer, c.limits, [loggedIn] { return loggedIn; });
        ASSERT_TRUE(connection);
        if (!c.bytes.empty()) asio::write(peer, asio::buffer(c.bytes));
        auto closed = closedAfter(peer, since, 5s);
        ASSERT_TRUE(closed) << "still open";
        EXPECT_GE(closed->count(), kShort.count() - 20);
        EXPECT_LT(closed->count(), kShort.count() + 3000);
        EXPECT_FALSE(connection->connected());
    }
}

TEST(AsioConnection, ALoggedInPeerMayStayIdleUntilItLogsOut) {
    Loopback loop;
    asio::io_context clientIo;
    asio::ip::tcp::socket peer(clientIo);
    std::atomic<bool> loggedIn{true};
    auto connection =
        loop.accept(peer, deadlines(300ms, 300ms), [&loggedIn] { return loggedIn.load(); });
    ASSERT_TRUE(connection);
    EXPECT_FALSE(closedAfter(peer, Clock::now(), 1200ms));
    EXPECT_TRUE(connection->connected());
    // Logged out: the idle rule is back.
    loggedIn = false;
    auto closed = closedAfter(peer, Clock::now(), 5s);
    ASSERT_TRUE(closed);
    EXPECT_LT(closed->count(), 3000);
}

TEST(AsioConnection, FramesThatKeepComingKeepAConnectionBeforeLoginOpen) {
    Loopback loop;
    asio::io_context clientIo;
    asio::ip::tcp::socket peer(clientIo);
    std::atomic<int> frames{0};
    auto connection = loop.accept(peer, deadlines(300ms, 300ms), {}, &frames);
    ASSERT_TRUE(connection);
    // Ten frames 100 ms apart, each sent in two pieces: longer than either
    // time-out in all, never one of them without a frame.
    const std::vector<uint8_t> frame = wireFrame(3);
    for (int i = 0; i < 10; ++i) {
        asio::write(peer, asio::buffer(frame.data(), 2));
        std::this_thread::sleep_for(50ms);
        asio::write(peer, asio::buffer(frame.data() + 2, frame.size() - 2));
        std::this_thread::sleep_for(50ms);
    }
    const auto lastFrame = Clock::now();
    EXPECT_TRUE(connection->connected());
    auto closed = closedAfter(peer, lastFrame, 5s);
    ASSERT_TRUE(closed);
    EXPECT_GE(closed->count(), 230);
    EXPECT_EQ(frames.load(), 10);
}

TEST(AsioConnection, ZeroTimeOutsSetNoDeadline) {
    Loopback loop;
    asio::io_context clientIo;
    asio::ip::tcp::socket peer(clientIo);
    auto connection = loop.accept(peer, deadlines(0ms, 0ms));
    ASSERT_TRUE(connection);
    const std::vector<uint8_t> half = {0, 0, 0, 20, 'x'};
    asio::write(peer, asio::buffer(half));
    EXPECT_FALSE(closedAfter(peer, Clock::now(), 800ms));
    EXPECT_TRUE(connection->connected());
}

}  // namespace
}  // namespace server::net
