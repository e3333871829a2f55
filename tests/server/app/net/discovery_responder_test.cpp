#include "server/app/net/discovery_responder.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace server::net {
namespace {

using namespace std::chrono_literals;
using asio::ip::udp;

const asio::ip::address kLoopback = asio::ip::make_address("127.0.0.1");

// A UDP socket on 127.0.0.1 whose receives wait at most `timeout`.
class TestSocket {
  public:
    explicit TestSocket(asio::io_context& io) : m_socket(io, udp::endpoint(kLoopback, 0)) {}
    std::uint16_t port() const { return m_socket.local_endpoint().port(); }
    void sendTo(std::uint16_t port, std::string_view text) {
        m_socket.send_to(asio::buffer(text.data(), text.size()), udp::endpoint(kLoopback, port));
    }
    // The next datagram, or nullopt when none comes within `timeout`.
    std::optional<std::string> receive(std::chrono::milliseconds timeout,
                                       udp::endpoint* from = nullptr) {
        // Asio's blocking receive would wait on past SO_RCVTIMEO, so wait
        // for the datagram with poll first.
        pollfd fd{m_socket.native_handle(), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
        char buf[256];
        udp::endpoint sender;
        std::error_code ec;
        const size_t n = m_socket.receive_from(asio::buffer(buf), sender, 0, ec);
        if (ec) return std::nullopt;
        if (from) *from = sender;
        return std::string(buf, n);
    }

  private:
    udp::socket m_socket;
};

class DiscoveryResponderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DiscoveryOptions options;
        options.listenAddress = kLoopback;
        options.port = 0;
        options.replyPort = m_client.port();
        m_responder = DiscoveryResponder::create(m_io, options);
        ASSERT_FALSE(m_responder->start());
        ASSERT_NE(m_responder->localPort(), 0);
        m_runner = std::async(std::launch::async, [this] { m_io.run(); });
    }
    void TearDown() override {
        if (!m_runner.valid()) return;
        m_responder->stop();
        // Once stopped, the responder leaves the io_context without work.
        EXPECT_EQ(m_runner.wait_for(5s), std::future_status::ready);
        m_io.stop();  // so that a failure above does not hang the test
    }

    // The reply counter moves after the send completes, which may be just
    // after the datagram arrived.
    std::uint64_t answeredSettled(std::uint64_t expected) {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (m_responder->answered() < expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return m_responder->answered();
    }

    asio::io_context m_io;
    asio::io_context m_testIo;
    TestSocket m_client{m_testIo};  // listens where replies go
    std::shared_ptr<DiscoveryResponder> m_responder;
    std::future<void> m_runner;
};

TEST(DiscoveryRequestTest, OnlyTheExactWords) {
    for (const char* word : {"QUILTERA", "ACCESO", "VARNOLET"})
        EXPECT_TRUE(isDiscoveryRequest(word));
    for (std::string_view other :
         {std::string_view("quiltera"), std::string_view("Acceso"), std::string_view("QUILTERA\n"),
          std::string_view("QUILTERA\0", 9), std::string_view(" ACCESO"), std::string_view(""),
          std::string_view("VARNOLETX"), std::string_view("QUILTER"),
          std::string_view("Bienvenido!")})
        EXPECT_FALSE(isDiscoveryRequest(other)) << other;
}

TEST_F(DiscoveryResponderTest, EachWordIsAnsweredOnTheReplyPortNotTheSourcePort) {
    TestSocket asker(m_testIo);
    for (const char* word : {"QUILTERA", "ACCESO", "VARNOLET"}) {
        SCOPED_TRACE(word);
        asker.sendTo(m_responder->localPort(), word);
        udp::endpoint from;
        EXPECT_EQ(m_client.receive(5s, &from), "Bienvenido!");
        EXPECT_EQ(from.address(), kLoopback);
        EXPECT_EQ(from.port(), m_responder->localPort());
    }
    EXPECT_FALSE(asker.receive(50ms));  // nothing to the source port
    EXPECT_EQ(answeredSettled(3), 3u);
}

TEST_F(DiscoveryResponderTest, OtherDatagramsAreIgnored) {
    TestSocket asker(m_testIo);
    const std::string big(2000, 'Q');
    for (std::string_view other :
         {std::string_view("quiltera"), std::string_view("QUILTERA\0", 9),
          std::string_view("ACCESO "), std::string_view(""), std::string_view(big),
          std::string_view("QUILTERA"
                           "QUILTERA")})
        asker.sendTo(m_responder->localPort(), other);
    asker.sendTo(m_responder->localPort(), "ACCESO");
    // Loopback keeps the order: the one answer is the last request's.
    EXPECT_EQ(m_client.receive(5s), "Bienvenido!");
    EXPECT_FALSE(m_client.receive(100ms));
    EXPECT_EQ(answeredSettled(1), 1u);
}

TEST_F(DiscoveryResponderTest, StoppedResponderAnswersNothing) {
    TestSocket asker(m_testIo);
    const std::uint16_t port = m_responder->localPort();
    m_responder->stop();
    EXPECT_EQ(m_runner.wait_for(5s), std::future_status::ready);
    asker.sendTo(port, "QUILTERA");
    EXPECT_FALSE(m_client.receive(100ms));
    m_responder->stop();  // a second stop is harmless
}

TEST_F(DiscoveryResponderTest, ManyRequestsAreAnsweredOrDroppedNeverQueuedWithoutBound) {
    TestSocket asker(m_testIo);
    constexpr int kRequests = 300;
    for (int i = 0; i < kRequests; ++i) asker.sendTo(m_responder->localPort(), "VARNOLET");
    int replies = 0;
    while (replies < kRequests && m_client.receive(300ms)) ++replies;
    EXPECT_GT(replies, 0);
    RecordProperty("replies", replies);
    // Datagrams may be lost in the socket buffers on either side; none is
    // answered twice, and what waited too long was dropped, not queued.
    const std::uint64_t answered = answeredSettled(replies);
    EXPECT_GE(answered, static_cast<std::uint64_t>(replies));
    EXPECT_LE(answered + m_responder->dropped(), static_cast<std::uint64_t>(kRequests));
}

TEST(DiscoveryResponderBindTest, PortInUseLeavesDiscoveryOff) {
    asio::io_context io;
    udp::socket holder(io, udp::endpoint(kLoopback, 0));
    DiscoveryOptions options;
    options.listenAddress = kLoopback;
    options.port = holder.local_endpoint().port();
    auto responder = DiscoveryResponder::create(io, options);
    EXPECT_EQ(responder->start(), asio::error::address_in_use);
    EXPECT_EQ(responder->localPort(), 0);
    responder->stop();
    io.run_for(1s);  // returns at once: no work left
}

TEST(DiscoveryResponderBindTest, LastOwnerMayLetGoWhileRunning) {
    asio::io_context io;
    DiscoveryOptions options;
    options.listenAddress = kLoopback;
    options.port = 0;
    auto responder = DiscoveryResponder::create(io, options);
    ASSERT_FALSE(responder->start());
    std::weak_ptr<DiscoveryResponder> watch = responder;
    responder->stop();
    responder.reset();
    EXPECT_FALSE(watch.expired());  // pending operations still hold it
    io.run_for(5s);
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace server::net
