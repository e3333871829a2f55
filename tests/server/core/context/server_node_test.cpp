// Peer nodes: frames to a node are raw-Deflate frames, a closed connection
// raises and leaves the send lock free, the node list.
#include "server/core/context/server_node.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/server/core/testing/recording_connection.h"

namespace server::core {
namespace {

using testing::RecordingConnection;

TEST(ServerNode, RepliesAreKind1Frames) {
    auto connection = std::make_shared<RecordingConnection>();
    TServerNode node(connection);
    EXPECT_FALSE(node.LoggedIn());
    // A new node needs no setup before it can send: it is not logged in and its compression is
    // already 1.
    EXPECT_EQ(node.Compression(), 1);
    protocol::TClientServerMessage reply;
    reply.Code = 2;
    reply.SetAsString("ERROR_MSG", "Server serverlogin not found.");
    node.Send(reply);
    ASSERT_EQ(connection->frameCount(), 1u);
    const auto& frame = *connection->frames()[0];
    // An ASSERT, because the range taken next runs up to byte 8 and must lie inside the frame.
    ASSERT_GE(frame.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 4, frame.begin() + 8),
              (std::vector<uint8_t>{0x01, 0x00, 0x01, 0x00}));
    EXPECT_EQ(connection->messages()[0].GetAsString("ERROR_MSG"), "Server serverlogin not found.");
}

TEST(ServerNode, SendingToAClosedNodeRaisesAndLeavesTheLockFree) {
    auto connection = std::make_shared<RecordingConnection>();
    TServerNode node(connection);
    connection->close();
    EXPECT_FALSE(node.Connected());
    protocol::TClientServerMessage reply;
    reply.SetAsString("Server", "X");
    // Send has to raise on a closed connection, and the lock it takes must be given up while the
    // exception passes through.
    EXPECT_THROW(node.Send(reply), SessionSendError);
    bool locked = false;
    // The lock is tried from another thread because its holder may take it again: on this thread
    // the check would pass even if Send had kept it. The join orders the write of the plain bool
    // before its read.
    std::thread other([&] { locked = node.Lock().owns_lock(); });
    other.join();
    EXPECT_TRUE(locked);
}

TEST(ServerNode, TheSendLockMayBeTakenAgainByItsHolder) {
    auto connection = std::make_shared<RecordingConnection>();
    TServerNode node(connection);
    // Send takes the same lock while this one is held, so a lock that is not recursive would block
    // here for good.
    auto held = node.Lock();
    protocol::TClientServerMessage reply;
    reply.SetAsString("Server", "X");
    if (node.Connected()) node.Send(reply);  // test and send under one lock
    EXPECT_EQ(connection->frameCount(), 1u);
}

TEST(NodeList, AddRemoveAndSharedOwnership) {
    NodeList list;
    auto node = std::make_shared<TServerNode>(std::make_shared<RecordingConnection>());
    list.add(node);
    EXPECT_EQ(list.count(), 1u);
    EXPECT_EQ(list.snapshot().front(), node);
    // Removal goes by address and tells whether the node was in the list, so the second call
    // returns false. After it the test holds the only reference, since the list has dropped its
    // own.
    EXPECT_TRUE(list.remove(node.get()));
    EXPECT_FALSE(list.remove(node.get()));
    EXPECT_EQ(node.use_count(), 1);
    EXPECT_THROW(TServerNode(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace server::core
