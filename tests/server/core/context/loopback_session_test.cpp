// Sessions over real TCP connections on 127.0.0.1: a write's push and reply
// arrive as frames in that order, and a client that went away does not fail
// another client's write.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <asio.hpp>
#include <chrono>
#include <mutex>
#include <vector>

#include "protocol/frame.h"
#include "tests/server/core/testing/core_world.h"

namespace server::core {
namespace {

using asio::ip::tcp;
using testing::CompanySetup;
using testing::CoreWorld;
using testing::makeRequest;

// The server side of one accepted socket, written synchronously (the
// listener's connection queues instead; the contract is the same).
class SocketConnection final : public SessionConnection {
  public:
    explicit SocketConnection(tcp::socket socket) : m_socket(std::move(socket)) {}
    void send(Frame frame) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) throw SessionSendError("connection closed");
        asio::error_code error;
        asio::write(m_socket, asio::buffer(*frame), error);
        if (error) {
            m_closed = true;
            throw SessionSendError(error.message());
        }
    }
    bool connected() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_closed && m_socket.is_open();
    }
    void close() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        asio::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }

  private:
    mutable std::mutex m_mutex;
    tcp::socket m_socket;
    bool m_closed = false;
};

// A client socket and the server-side session for it.
struct Link {
    tcp::socket client;
    std::shared_ptr<TClient> session;
};

Link connectLink(asio::io_context& io, tcp::acceptor& acceptor) {
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    timeval timeout{5, 0};  // reads never hang a failing test
    ::setsockopt(client.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    tcp::socket accepted = acceptor.accept();
    return {std::move(client),
            std::make_shared<TClient>(std::make_shared<SocketConnection>(std::move(accepted)))};
}

std::vector<protocol::TClientServerMessage> readFrames(tcp::socket& socket, size_t count) {
    protocol::FrameDecoder decoder;
    std::vector<protocol::TClientServerMessage> out;
    uint8_t buffer[4096];
    for (int reads = 0; out.size() < count && reads < 1000; ++reads) {
        asio::error_code error;
        const size_t n = socket.read_some(asio::buffer(buffer), error);
        if (error) break;
        decoder.append(buffer, n);
        protocol::ByteStream payload;
        while (decoder.next(payload) == protocol::FrameDecoder::Result::Frame) {
            out.emplace_back();
            out.back().Deserialize(payload);
        }
    }
    return out;
}

TEST(LoopbackSession, WriteArrivesAsPushThenReply) {
    asio::io_context io;  // outlives the sessions' sockets
    CoreWorld world;
    TCompanyStructure& company = world.addCompany(CompanySetup{});
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));

    Link requester = connectLink(io, acceptor);
    Link gone = connectLink(io, acceptor);
    for (Link* link : {&requester, &gone}) {
        link->session->SetCompany(&company);
        link->session->SetUser(std::make_shared<TUser>("USR_ADMIN", "ADMIN"));
        world.sessions().add(link->session);
    }
    requester.session->SetCompressionKind(protocol::ckDeflate);
    gone.client.close();  // the other client went away without a word

    for (int id = 1; id <= 3; ++id) {  // later writes meet a reset connection
        auto request = makeRequest("TEST_WRITE", id);
        request.SetAsString("NAME", "Ana " + std::to_string(id));
        world.engine().AddClientJob(request, requester.session);
        const auto frames = readFrames(requester.client, 2);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].Code, 0);
        EXPECT_EQ(frames[0].GetAsString("Server"), "TEST_WRITE");
        EXPECT_EQ(frames[1].Code, 1);
        EXPECT_EQ(frames[1].GetAsInteger("RequestID"), id);
    }
    EXPECT_EQ(testing::countRows(company.MainDatabase(), "TEST_ROWS"), 3);
}

}  // namespace
}  // namespace server::core
