// AsioConnection over loopback: frames written in order to a reading peer,
// a peer that stops reading dropped once its queue passes the cap, and the
// frame and idle deadlines with short time-outs.
#include "server/app/net/asio_connection.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

// A frame of `size` bytes whose content tells where each byte belongs:
// byte i is (tag + i) mod 251.
server::core::Frame patterned(size_t size, uint8_t tag) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(size);
    for (size_t i = 0; i < size; ++i) (*bytes)[i] = static_cast<uint8_t>((tag + i) % 251);
    return bytes;
}

bool matches(const uint8_t* bytes, size_t size, uint8_t tag) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<uint8_t>((tag + i) % 251)) return false;
    }
    return true;
}

TEST(AsioConnection, WhatTheSocketDoesNotTakeAtOnceFollowsInOrder) {
    Loopback loop;
    asio::io_context clientIo;
    asio::ip::tcp::socket peer(clientIo);
    auto connection = loop.accept(peer, {});
    ASSERT_TRUE(connection);
    // Far more than the socket buffers hold while the peer does not read:
    // send() writes what fits and returns; the rest and the next frame wait.
    constexpr size_t kBig = size_t{16} << 20;
    const auto start = Clock::now();
    std::thread sender([&] {
        connection->send(patterned(kBig, 1));
        connection->send(patterned(1000, 2));
    });
    sender.join();
    EXPECT_LT(Clock::now() - start, 5s);  // it never waited for the peer
    EXPECT_GE(connection->queuedFrames(), 1u);
    std::vector<uint8_t> received(kBig + 1000);
    asio::read(peer, asio::buffer(received));
    EXPECT_TRUE(matches(received.data(), kBig, 1));
    EXPECT_TRUE(matches(received.data() + kBig, 1000, 2));
    EXPECT_TRUE(connection->connected());
}

TEST(AsioConnection, SendersOfManyThreadsGetWholeFramesInTheirOrderUntilTheClose) {
    Loopback loop;
    asio::io_context clientIo;
    asio::ip::tcp::socket peer(clientIo);
    auto connection = loop.accept(peer, {});
    ASSERT_TRUE(connection);
    // Each frame: its size (4 bytes), the sender, its number (2 bytes),
    // then patterned bytes; sizes vary so that some frames are written at
    // once, some in part and some by the strand. The senders take one lock
    // around send, as a session's send lock does.
    constexpr int kSenders = 4;
    constexpr int kFrames = 300;
    std::mutex sendLock;
    auto frameFor = [](int sender, int number) {
        const size_t body = 3 + static_cast<size_t>((number * 7919 + sender * 104729) % 60000);
        auto bytes = std::make_shared<std::vector<uint8_t>>(4 + body);
        for (int i = 0; i < 4; ++i) (*bytes)[i] = static_cast<uint8_t>(body >> (24 - 8 * i));
        (*bytes)[4] = static_cast<uint8_t>(sender);
        (*bytes)[5] = static_cast<uint8_t>(number >> 8);
        (*bytes)[6] = static_cast<uint8_t>(number);
        for (size_t i = 3; i < body; ++i)
            (*bytes)[4 + i] = static_cast<uint8_t>((sender + i) % 251);
        return server::core::Frame(bytes);
    };
    std::vector<std::thread> senders;
    for (int sender = 0; sender < kSenders; ++sender) {
        senders.emplace_back([&, sender] {
            for (int number = 0; number < kFrames; ++number) {
                std::lock_guard<std::mutex> lock(sendLock);
                connection->send(frameFor(sender, number));
            }
        });
    }
    std::vector<int> next(kSenders, 0);
    bool whole = true;
    for (int frame = 0; frame < kSenders * kFrames && whole; ++frame) {
        std::array<uint8_t, 4> count{};
        asio::read(peer, asio::buffer(count));
        const size_t body =
            size_t{count[0]} << 24 | size_t{count[1]} << 16 | size_t{count[2]} << 8 | count[3];
        ASSERT_LT(body, 70000u);
        std::vector<uint8_t> bytes(body);
        asio::read(peer, asio::buffer(bytes));
        const int sender = bytes[0];
        ASSERT_LT(sender, kSenders);
        EXPECT_EQ(bytes[1] << 8 | bytes[2], next[sender]) << "sender " << sender;
        ++next[sender];
        for (size_t i = 3; i < body && whole; ++i) {
            whole = bytes[i] == static_cast<uint8_t>((sender + i) % 251);
        }
    }
    for (std::thread& sender : senders) sender.join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(next, std::vector<int>(kSenders, kFrames));

    // A sender that goes on while the connection closes stops at an error.
    std::atomic<bool> stopped{false};
    std::thread late([&] {
        const auto deadline = Clock::now() + 10s;
        for (int i = 0; i < 1000000 && Clock::now() < deadline; ++i) {
            try {
                connection->send(frameOf(100, 3));
            } catch (const server::core::SessionSendError&) {
                stopped = true;
                return;
            }
        }
    });
    std::this_thread::sleep_for(5ms);
    connection->close();
    late.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_TRUE(closedAfter(peer, Clock::now(), 5s));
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

// Peers that stop reading cannot add up past the server's total of unsent
// replies, however high each one's own cap: the one that would pass it is
// closed; what waits leaves the total when its connection closes.
TEST(AsioConnection, PeersThatStopReadingCannotAddUpPastTheServersTotal) {
    Loopback loop;
    asio::io_context clientIo;
    asio::ip::tcp::socket peerA(clientIo);
    asio::ip::tcp::socket peerB(clientIo);
    ConnectionLimits limits;
    limits.maxQueuedBytes = size_t{64} << 20;
    auto total = std::make_shared<UnsentReplies>(size_t{1} << 20);
    limits.unsentTotal = total;
    auto a = loop.accept(peerA, limits);
    auto b = loop.accept(peerB, limits);
    ASSERT_TRUE(a && b);
    constexpr size_t kFrame = 64 * 1024;
    bool refused = false;
    const auto deadline = Clock::now() + 20s;
    for (int i = 0; i < 4000 && !refused && Clock::now() < deadline; ++i) {
        for (AsioConnection* c : {a.get(), b.get()}) {
            try {
                c->send(frameOf(kFrame, 7));
            } catch (const server::core::SessionSendError&) {
                refused = true;
                break;
            }
            // The total holds, the first frame of each connection included.
            EXPECT_LE(total->bytes.load(), total->cap);
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_FALSE(a->connected() && b->connected());
    a->close();
    b->close();
    const auto drained = Clock::now() + 5s;
    while (total->bytes.load() != 0 && Clock::now() < drained) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(total->bytes.load(), 0u);
}

// A frame being written still counts until its last byte is taken: against
// its connection's cap, and against the server's total.
TEST(AsioConnection, AFrameBeingWrittenCountsAgainstBothCaps) {
    constexpr size_t kMiB = size_t{1} << 20;
    struct Case {
        const char* name;
        size_t ownCap;
        size_t totalCap;
    };
    for (const Case& c : {Case{"own cap", 4 * kMiB, 0}, Case{"total", 64 * kMiB, 48 * kMiB}}) {
        SCOPED_TRACE(c.name);
        Loopback loop;
        asio::io_context clientIo;
        asio::ip::tcp::socket peerA(clientIo);
        asio::ip::tcp::socket peerB(clientIo);
        ConnectionLimits limits;
        limits.maxQueuedBytes = c.ownCap;
        std::shared_ptr<UnsentReplies> total;
        if (c.totalCap) limits.unsentTotal = total = std::make_shared<UnsentReplies>(c.totalCap);
        auto a = loop.accept(peerA, limits);
        auto b = loop.accept(peerB, limits);
        ASSERT_TRUE(a && b);
        // Neither peer reads: A's 32 MiB go to the strand's write and stay
        // there, unread (beyond what the sockets' buffers took).
        a->send(frameOf(32 * kMiB, 1));
        std::this_thread::sleep_for(300ms);
        if (total) EXPECT_GT(total->bytes.load(), 16 * kMiB);
        AsioConnection& next = total ? *b : *a;
        EXPECT_THROW(next.send(frameOf(total ? 32 * kMiB : 64 * 1024, 2)),
                     server::core::SessionSendError);
        EXPECT_FALSE(next.connected());
        if (total) EXPECT_TRUE(a->connected());
    }
}

// Bytes in memory standing for a file: byte i is (tag + i) mod 251; reads
// fail from `failAt` on, and every read is counted.
class PatternSource final : public protocol::StreamSource {
  public:
    PatternSource(uint64_t size, uint8_t tag, uint64_t failAt = UINT64_MAX)
        : m_size(size), m_tag(tag), m_failAt(failAt) {}
    uint64_t size() const override { return m_size; }
    size_t readAt(uint64_t offset, uint8_t* dst, size_t n) const override {
        ++reads;
        if (offset >= m_failAt || offset >= m_size) return 0;
        n = static_cast<size_t>(std::min<uint64_t>(n, m_size - offset));
        for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((m_tag + offset + i) % 251);
        return n;
    }
    mutable std::atomic<int> reads{0};

  private:
    uint64_t m_size;
    uint8_t m_tag;
    uint64_t m_failAt;
};

// A sourced frame reaches the peer as the bytes it stands for, in order
// with the frames around it, while it holds no more than its own bytes and
// one piece of its source (caps far below its size); a source that fails
// midway closes the connection.
TEST(AsioConnection, ASourcedFrameIsReadAPieceAtATimeAsThePeerTakesIt) {
    constexpr size_t kMiB = size_t{1} << 20;
    Loopback loop;
    asio::io_context clientIo;
    asio::ip::tcp::socket peer(clientIo);
    ConnectionLimits limits;
    limits.maxQueuedBytes = kMiB;
    auto total = std::make_shared<UnsentReplies>(kMiB);
    limits.unsentTotal = total;
    auto connection = loop.accept(peer, limits);
    ASSERT_TRUE(connection);
    auto frame = std::make_shared<server::core::SourcedFrame>();
    frame->bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    auto source = std::make_shared<PatternSource>(24 * kMiB, 5);
    frame->cuts.push_back({4, source});
    frame->cuts.push_back({7, std::make_shared<PatternSource>(1000, 9)});
    connection->send(frameOf(100, 1));
    connection->sendSourced(frame);
    std::this_thread::sleep_for(300ms);
    // The peer has not read: a few pieces went into the socket's buffers.
    EXPECT_LE(total->bytes.load(), frame->bytes.size() + kSourcePieceBytes);
    EXPECT_LT(source->reads.load() * kSourcePieceBytes, 16 * kMiB);
    connection->send(frameOf(100, 2));

    std::vector<uint8_t> received(100 + frame->size() + 100);
    asio::read(peer, asio::buffer(received));
    EXPECT_EQ(std::vector<uint8_t>(received.begin(), received.begin() + 100),
              std::vector<uint8_t>(100, 1));
    EXPECT_EQ(std::vector<uint8_t>(received.begin() + 100, received.end() - 100),
              frame->materialise());
    EXPECT_EQ(std::vector<uint8_t>(received.end() - 100, received.end()),
              std::vector<uint8_t>(100, 2));
    EXPECT_TRUE(connection->connected());
    EXPECT_EQ(total->bytes.load(), 0u);

    auto broken = std::make_shared<server::core::SourcedFrame>();
    broken->bytes = {0, 0, 0, 0};
    broken->cuts.push_back({4, std::make_shared<PatternSource>(4 * kMiB, 1, kMiB)});
    connection->sendSourced(broken);
    EXPECT_TRUE(closedAfter(peer, Clock::now(), 5000ms));
    EXPECT_FALSE(connection->connected());
    EXPECT_EQ(total->bytes.load(), 0u);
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

// The login deadline is a lifetime: frames that keep coming (a SYSTEM_INFO
// every little while) do not keep a connection open that never logs in; a
// logged-in peer sending the same stays.
TEST(AsioConnection, APeerThatNeverLogsInIsClosedAtItsLoginDeadlineWhateverItSends) {
    constexpr milliseconds kLogin{700};
    for (const bool member : {false, true}) {
        SCOPED_TRACE(member ? "logged in" : "never logged in");
        Loopback loop;
        asio::io_context clientIo;
        asio::ip::tcp::socket peer(clientIo);
        ConnectionLimits limits = deadlines(300ms, 300ms);
        limits.loginDeadline = kLogin;
        const auto since = Clock::now();
        auto connection = loop.accept(peer, limits, [member] { return member; });
        ASSERT_TRUE(connection);
        const std::vector<uint8_t> frame = wireFrame(3);
        std::error_code error;
        for (int i = 0; i < 16 && !error; ++i) {  // 1.6 s of frames
            asio::write(peer, asio::buffer(frame), error);
            std::this_thread::sleep_for(100ms);
            if (!connection->connected()) break;
        }
        if (member) {
            EXPECT_TRUE(connection->connected());
            continue;
        }
        auto closed = closedAfter(peer, since, 5s);
        ASSERT_TRUE(closed);
        EXPECT_FALSE(connection->connected());
        EXPECT_LT(Clock::now() - since, kLogin + 3s);
        EXPECT_GE(Clock::now() - since, kLogin - 20ms);
    }
}

// One reply larger than the bound is taken when nothing waits (a peer that
// reads gets it whole); the bound counts what waits unread.
TEST(AsioConnection, OneLargeReplyToAReadingPeerIsNotRefused) {
    Loopback loop;
    asio::io_context clientIo;
    asio::ip::tcp::socket peer(clientIo);
    ConnectionLimits limits;
    limits.maxQueuedBytes = 256u << 10;
    auto connection = loop.accept(peer, limits);
    ASSERT_TRUE(connection);
    constexpr size_t kSize = 8u << 20;
    connection->send(patterned(kSize, 3));
    std::vector<uint8_t> received(kSize);
    asio::read(peer, asio::buffer(received));
    EXPECT_TRUE(matches(received.data(), kSize, 3));
    EXPECT_TRUE(connection->connected());
}

// A reply larger than the connection's cap is taken when nothing waits,
// and counts against the cap while it is written: a peer that keeps taking
// it (a cap's worth in each write time-out) gets it whole; one that stops
// reading is closed once the time-out passes, and what waited is let go.
TEST(AsioConnection, AReplyPastTheCapGoesOnlyToAPeerThatKeepsTakingIt) {
    constexpr size_t kSize = size_t{24} << 20;
    constexpr auto kWriteTimeout = 1000ms;
    for (const bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "reads" : "never reads");
        Loopback loop;
        asio::io_context clientIo;
        asio::ip::tcp::socket peer(clientIo);
        ConnectionLimits limits;
        limits.maxQueuedBytes = size_t{1} << 20;
        limits.writeTimeout = kWriteTimeout;
        auto total = std::make_shared<UnsentReplies>(size_t{64} << 20);
        limits.unsentTotal = total;
        auto connection = loop.accept(peer, limits);
        ASSERT_TRUE(connection);
        int small = 64 << 10;
        ::setsockopt(peer.native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        const auto since = Clock::now();
        connection->send(patterned(kSize, 5));
        if (reads) {
            // Slowly: 512 KiB every 50 ms, under 10 MiB a second.
            std::vector<uint8_t> received(kSize);
            size_t got = 0;
            for (int i = 0; i < 2000 && got < kSize; ++i) {
                const size_t n = std::min<size_t>(kSize - got, 512u << 10);
                asio::read(peer, asio::buffer(received.data() + got, n));
                got += n;
                std::this_thread::sleep_for(50ms);
            }
            EXPECT_TRUE(matches(received.data(), kSize, 5));
            EXPECT_TRUE(connection->connected());
        } else {
            // Nothing read: the server side closes at the time-out.
            for (int i = 0; i < 1000 && connection->connected(); ++i)
                std::this_thread::sleep_for(10ms);
            EXPECT_FALSE(connection->connected());
            const auto closed = Clock::now() - since;
            EXPECT_GE(closed, kWriteTimeout - 50ms);
            EXPECT_LT(closed, kWriteTimeout + 3s);
            const auto drained = Clock::now() + 5s;
            while (total->bytes.load() != 0 && Clock::now() < drained)
                std::this_thread::sleep_for(10ms);
            EXPECT_EQ(total->bytes.load(), 0u);
        }
    }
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
