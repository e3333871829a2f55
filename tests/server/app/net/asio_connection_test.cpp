// AsioConnection over loopback: frames written in order to a reading peer,
// and a peer that stops reading is dropped once its queue passes the cap.
#include "server/app/net/asio_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace server::app {
namespace {

using namespace std::chrono_literals;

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
    // Connects `peer` and returns the server side, started with no-op handlers.
    std::shared_ptr<AsioConnection> accept(asio::ip::tcp::socket& peer, size_t maxQueuedBytes) {
        std::promise<asio::ip::tcp::socket> accepted;
        acceptor.async_accept([&](const std::error_code& error, asio::ip::tcp::socket s) {
            if (!error) accepted.set_value(std::move(s));
        });
        peer.connect(acceptor.local_endpoint());
        auto future = accepted.get_future();
        if (future.wait_for(5s) != std::future_status::ready) return nullptr;
        auto connection =
            std::make_shared<AsioConnection>(future.get(), 1u << 20, maxQueuedBytes);
        connection->start([](protocol::ByteStream&) {}, [] {});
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

TEST(AsioConnection, WritesQueuedFramesInOrder) {
    Loopback loop;
    asio::io_context clientIo;
    asio::ip::tcp::socket peer(clientIo);
    auto connection = loop.accept(peer, AsioConnection::kDefaultMaxQueuedBytes);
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
    auto connection = loop.accept(peer, 1u << 20);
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

}  // namespace
}  // namespace server::app
