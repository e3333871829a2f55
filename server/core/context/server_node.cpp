/*
 * Keeps the state of each connected peer server and the list of those peers. Sending, the activity
 * time and the peer's login data have a mutex each, so a slow send doesn't hold up readers of the
 * other two. A pending challenge is stored together with its candidate peer, and both are taken
 * back in one step. Nodes are shared, so one that leaves the list lives on while a job still holds
 * it.
 */
#include "server/core/context/server_node.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "protocol/frame.h"

namespace server::core {

TServerNode::TServerNode(std::shared_ptr<SessionConnection> connection)
    : m_connection(std::move(connection)), m_lastActivity(protocol::DateTime::now()) {
    if (!m_connection) throw std::invalid_argument("A node needs a connection");
}

protocol::DateTime TServerNode::LastActivity() const {
    std::lock_guard<std::mutex> lock(m_activityMutex);
    return m_lastActivity;
}

void TServerNode::Touch() {
    const protocol::DateTime now = protocol::DateTime::now();
    std::lock_guard<std::mutex> lock(m_activityMutex);
    m_lastActivity = now;
}

bool TServerNode::Connected() const {
    try {
        return m_connection->connected();
    } catch (...) {
        return false;
    }
}

std::unique_lock<std::recursive_mutex> TServerNode::Lock() const {
    return std::unique_lock<std::recursive_mutex>(m_sendMutex);
}

void TServerNode::Send(const protocol::TClientServerMessage& message) const {
    // Encoded before the lock is taken, so other senders don't wait for the compression.
    auto frame = std::make_shared<const std::vector<uint8_t>>(
        protocol::encodeFrame(message, kNodeCompression));
    std::lock_guard<std::recursive_mutex> lock(m_sendMutex);
    m_connection->send(std::move(frame));
}

NodePeer TServerNode::Peer() const {
    std::lock_guard<std::mutex> lock(m_peerMutex);
    return m_peer;
}

void TServerNode::SetPeer(NodePeer peer) {
    std::lock_guard<std::mutex> lock(m_peerMutex);
    m_peer = std::move(peer);
}

void TServerNode::SetChallenge(std::string challenge, NodePeer candidate) {
    std::lock_guard<std::mutex> lock(m_peerMutex);
    m_challenge = std::move(challenge);
    m_challengedPeer = std::move(candidate);
}

std::pair<std::string, NodePeer> TServerNode::TakeChallenge() {
    std::lock_guard<std::mutex> lock(m_peerMutex);
    std::pair<std::string, NodePeer> taken{std::move(m_challenge), std::move(m_challengedPeer)};
    // A moved-from string has no guaranteed content and a moved raw pointer keeps its value, so
    // both are reset; a second take gives an empty challenge and an empty peer.
    m_challenge.clear();
    m_challengedPeer = {};
    return taken;
}

void NodeList::add(std::shared_ptr<TServerNode> node) {
    if (!node) throw std::invalid_argument("No node to add");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nodes.push_back(std::move(node));
}

bool NodeList::remove(const TServerNode* node) {
    // Declared before the lock and so destroyed after it: if this was the last reference, the
    // node's destructor runs with the list unlocked.
    std::shared_ptr<TServerNode> removed;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find_if(m_nodes.begin(), m_nodes.end(),
                           [node](const auto& held) { return held.get() == node; });
    if (it == m_nodes.end()) return false;
    removed = std::move(*it);
    m_nodes.erase(it);
    return true;
}

size_t NodeList::count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nodes.size();
}

std::vector<std::shared_ptr<TServerNode>> NodeList::snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copies the pointers, so the caller can walk the result unlocked while nodes come and go.
    return m_nodes;
}

}  // namespace server::core
