#pragma once
// Test double of a session's connection: keeps every frame it is handed,
// decodes them on request, and can be closed (then send throws, as a real
// closed socket does). Waits are bounded by a deadline.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/byte_stream.h"
#include "protocol/client_server_message.h"
#include "protocol/frame.h"
#include "server/core/context/session_connection.h"

namespace server::core::testing {

class RecordingConnection final : public SessionConnection {
  public:
    void send(Frame frame) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) throw SessionSendError("connection closed");
        if (m_broken) throw SessionSendError("connection reset by peer");
        m_frames.push_back(frame);
        m_arrived.notify_all();
    }
    bool connected() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_closed;
    }
    void close() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    std::string peerText() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_peer;
    }
    // The peer's "address:port" as a socket would give it.
    void setPeer(std::string peer) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_peer = std::move(peer);
    }
    // Keeps answering connected() but refuses every frame (a broken socket
    // that has not noticed yet).
    void breakWrites() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_broken = true;
    }

    size_t frameCount() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames.size();
    }
    std::vector<Frame> frames() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    // Every recorded frame decoded.
    std::vector<protocol::TClientServerMessage> messages() const {
        std::vector<protocol::TClientServerMessage> out;
        for (const Frame& frame : frames()) {
            protocol::TClientServerMessage message;
            if (decode(frame, message)) out.push_back(std::move(message));
        }
        return out;
    }
    // The message a frame carries; false when it carries none (bytes freed).
    static bool decode(const Frame& frame, protocol::TClientServerMessage& message) {
        protocol::FrameDecoder decoder;
        decoder.append(frame->data(), frame->size());
        protocol::ByteStream payload;
        if (decoder.next(payload) != protocol::FrameDecoder::Result::Frame) return false;
        message.Deserialize(payload);
        return true;
    }
    // Frees the bytes of every frame but the last (of every frame with
    // keepLast false); the count stays (long benchmark runs, whose replies
    // would otherwise pile up here).
    void releaseFrameBytes(bool keepLast = true) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto empty = std::make_shared<const std::vector<uint8_t>>();
        const size_t kept = keepLast ? 1 : 0;
        for (size_t i = 0; i + kept < m_frames.size(); ++i) m_frames[i] = empty;
    }
    // Waits until at least n frames arrived or the time is up.
    bool waitForFrames(size_t n, std::chrono::milliseconds timeout) const {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, timeout, [&] { return m_frames.size() >= n; });
    }

  private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<Frame> m_frames;
    bool m_closed = false;
    std::string m_peer;
    bool m_broken = false;
};

}  // namespace server::core::testing
