#pragma once
// AsioConnection: one accepted TCP connection of a listener, as sessions and
// nodes see it (SessionConnection). It reads frames with a FrameDecoder and
// hands each payload to its owner's frame handler, and writes the frames it
// is given from an outgoing queue, one write in flight, so a sender never
// waits for the network.
//
// A broken frame (negative count, or a count above the cap) closes the
// connection; so does a read or write error, and so does a peer that stops
// reading while more than maxQueuedBytes wait to be written (its frames are
// dropped rather than held without limit). The close handler runs once,
// on the connection's strand, after the last frame handler returned.
//
// Ownership: the listener makes the connection and keeps it alive through
// the pending operations (shared_from_this); sessions hold it through
// their SessionConnection pointer.
// Threads: send(), connected(), close() and setMaxFrameBytes() from any
// thread; the handlers run on the io_context's threads, one at a time per
// connection.

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "protocol/byte_stream.h"
#include "protocol/frame.h"
#include "server/core/context/session_connection.h"

namespace server::app {

class AsioConnection final : public server::core::SessionConnection,
                             public std::enable_shared_from_this<AsioConnection> {
  public:
    using FrameHandler = std::function<void(protocol::ByteStream& payload)>;
    using CloseHandler = std::function<void()>;

    static constexpr size_t kDefaultMaxQueuedBytes = size_t{64} << 20;

    AsioConnection(asio::ip::tcp::socket socket, uint32_t maxFrameBytes,
                   size_t maxQueuedBytes = kDefaultMaxQueuedBytes);
    ~AsioConnection() override;

    using CapProvider = std::function<uint32_t()>;

    // Starts reading with the handlers. capProvider (optional) gives the
    // frame cap before each frame is cut (small before login, larger after).
    void start(FrameHandler onFrame, CloseHandler onClose, CapProvider capProvider = {});

    void send(server::core::Frame frame) override;
    bool connected() const override { return !m_closed.load(); }
    void close() override;
    std::string peerText() const override { return m_peer; }

    size_t queuedFrames() const;

  private:
    void readNext();
    void onRead(const std::error_code& error, size_t bytes);
    void writeNext();  // on the strand
    void finish();     // on the strand

    asio::ip::tcp::socket m_socket;
    asio::strand<asio::any_io_executor> m_strand;
    std::string m_peer;
    protocol::FrameDecoder m_decoder;  // strand only
    std::array<uint8_t, 16384> m_readBuffer{};
    FrameHandler m_onFrame;
    CloseHandler m_onClose;
    std::atomic<bool> m_closed{false};
    CapProvider m_capProvider;
    bool m_finished = false;  // strand only

    mutable std::mutex m_queueMutex;
    std::deque<server::core::Frame> m_queue;  // guarded by m_queueMutex
    size_t m_queuedBytes = 0;                 // guarded by m_queueMutex
    const size_t m_maxQueuedBytes;
    bool m_writing = false;                   // guarded by m_queueMutex
};

}  // namespace server::app
