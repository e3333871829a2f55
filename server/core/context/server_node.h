#pragma once
// TServerNode: one peer server of the same installation connected to the
// node port (the client port + 1): the node-side counterpart of a client
// session. It remembers whether the peer has logged in, the compression of
// the frames it receives (raw Deflate, kind 1, from the start) and the time
// of its last frame, and owns the lock under which frames are written.
//
// Ownership: the node listener creates it and keeps it in the NodeList;
// jobs hold it by std::shared_ptr, so a disconnect never frees what a worker
// still uses.
// Threads: every member may be called from any thread. Send takes the send
// lock (recursive: a caller that tests Connected and then sends holds Lock()
// around both).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "protocol/client_server_message.h"
#include "protocol/date_time.h"
#include "server/core/context/session_connection.h"

namespace server::core {

class TCompanyStructure;

// Who a logged-in peer is: the company of this server it exchanges with,
// the peer's node and the link they share (set by the node login).
struct NodePeer {
    TCompanyStructure* Company = nullptr;  // not owned
    std::string NodeUUID;
    std::string LinkUUID;
};

class TServerNode {
  public:
    static constexpr int kNodeCompression = protocol::ckDeflate;

    explicit TServerNode(std::shared_ptr<SessionConnection> connection);
    TServerNode(const TServerNode&) = delete;
    TServerNode& operator=(const TServerNode&) = delete;

    bool LoggedIn() const { return m_loggedIn.load(); }
    void SetLoggedIn(bool loggedIn) {
        if (!m_loggedIn.exchange(loggedIn) && loggedIn && m_loginListener) m_loginListener();
    }
    // Called each time the node logs in, in the thread that logs it in. Set
    // once, before the node's first request.
    void SetLoginListener(std::function<void()> listener) { m_loginListener = std::move(listener); }
    int Compression() const { return kNodeCompression; }
    protocol::DateTime LastActivity() const;
    void Touch();

    // Whether the connection is open; false also when the question fails.
    bool Connected() const;
    std::unique_lock<std::recursive_mutex> Lock() const;
    // Serialises with the node's compression and sends one frame under the
    // send lock; the lock is free again when a failure (SessionSendError,
    // ProtocolError) reaches the caller.
    void Send(const protocol::TClientServerMessage& message) const;
    SessionConnection& Connection() const { return *m_connection; }

    // The logged-in peer (empty before login).
    NodePeer Peer() const;
    void SetPeer(NodePeer peer);
    // The login's pending challenge and the peer it was given to; taking it
    // clears it, so each challenge answers one proof.
    void SetChallenge(std::string challenge, NodePeer candidate);
    std::pair<std::string, NodePeer> TakeChallenge();

  private:
    const std::shared_ptr<SessionConnection> m_connection;
    std::atomic<bool> m_loggedIn{false};
    std::function<void()> m_loginListener;  // set before the first request
    mutable std::recursive_mutex m_sendMutex;
    mutable std::mutex m_activityMutex;
    protocol::DateTime m_lastActivity;  // guarded by m_activityMutex
    mutable std::mutex m_peerMutex;
    NodePeer m_peer;            // guarded by m_peerMutex
    std::string m_challenge;    // guarded by m_peerMutex
    NodePeer m_challengedPeer;  // guarded by m_peerMutex
};

// The connected peer nodes (node listener).
class NodeList {
  public:
    void add(std::shared_ptr<TServerNode> node);
    bool remove(const TServerNode* node);
    size_t count() const;
    std::vector<std::shared_ptr<TServerNode>> snapshot() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<TServerNode>> m_nodes;  // guarded by m_mutex
};

}  // namespace server::core
