// One TCP connection: frame reading and queued writing on a strand.

#include "server/app/net/asio_connection.h"

namespace server::app {

AsioConnection::AsioConnection(asio::ip::tcp::socket socket, uint32_t maxFrameBytes,
                               size_t maxQueuedBytes)
    : m_socket(std::move(socket)),
      m_strand(asio::make_strand(m_socket.get_executor())),
      m_decoder(maxFrameBytes),
      m_maxQueuedBytes(maxQueuedBytes) {
    std::error_code ignored;
    auto endpoint = m_socket.remote_endpoint(ignored);
    if (!ignored) m_peer = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
}

AsioConnection::~AsioConnection() = default;

void AsioConnection::start(FrameHandler onFrame, CloseHandler onClose, CapProvider capProvider) {
    m_onFrame = std::move(onFrame);
    m_onClose = std::move(onClose);
    m_capProvider = std::move(capProvider);
    asio::post(m_strand, [self = shared_from_this()] { self->readNext(); });
}

void AsioConnection::readNext() {
    if (m_closed.load()) {
        finish();
        return;
    }
    m_socket.async_read_some(
        asio::buffer(m_readBuffer),
        asio::bind_executor(
            m_strand, [self = shared_from_this()](const std::error_code& error, size_t bytes) {
                self->onRead(error, bytes);
            }));
}

void AsioConnection::onRead(const std::error_code& error, size_t bytes) {
    if (error) {
        finish();
        return;
    }
    m_decoder.append(m_readBuffer.data(), bytes);
    for (;;) {
        if (m_capProvider) m_decoder.setMaxFrameBytes(m_capProvider());
        protocol::ByteStream payload;
        auto result = m_decoder.next(payload);
        if (result == protocol::FrameDecoder::Result::NeedMore) break;
        if (result == protocol::FrameDecoder::Result::Broken) {
            finish();
            return;
        }
        try {
            m_onFrame(payload);
        } catch (const std::exception&) {
            // A frame that cannot be handled is dropped; the connection stays.
        }
        if (m_closed.load()) {
            finish();
            return;
        }
    }
    readNext();
}

void AsioConnection::send(server::core::Frame frame) {
    if (m_closed.load()) throw server::core::SessionSendError("Connection closed");
    std::unique_lock<std::mutex> lock(m_queueMutex);
    const size_t size = frame ? frame->size() : 0;
    if (m_queuedBytes + size > m_maxQueuedBytes) {
        // The peer stopped reading: drop it rather than hold its frames.
        m_queue.clear();
        m_queuedBytes = 0;
        lock.unlock();
        close();
        throw server::core::SessionSendError("Outgoing queue full: " + m_peer);
    }
    m_queuedBytes += size;
    m_queue.push_back(std::move(frame));
    if (!m_writing) {
        m_writing = true;
        asio::post(m_strand, [self = shared_from_this()] { self->writeNext(); });
    }
}

size_t AsioConnection::queuedFrames() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

void AsioConnection::writeNext() {
    server::core::Frame frame;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_queue.empty() || m_closed.load()) {
            m_writing = false;
            m_queue.clear();
            m_queuedBytes = 0;
            return;
        }
        frame = m_queue.front();
        m_queue.pop_front();
        m_queuedBytes -= frame ? frame->size() : 0;
    }
    asio::async_write(m_socket, asio::buffer(*frame),
                      asio::bind_executor(m_strand, [self = shared_from_this(), frame](
                                                        const std::error_code& error, size_t) {
                          if (error) {
                              self->close();
                              std::lock_guard<std::mutex> lock(self->m_queueMutex);
                              self->m_writing = false;
                              self->m_queue.clear();
                              self->m_queuedBytes = 0;
                              return;
                          }
                          self->writeNext();
                      }));
}

void AsioConnection::close() {
    if (m_closed.exchange(true)) return;
    asio::post(m_strand, [self = shared_from_this()] {
        std::error_code ignored;
        self->m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        self->m_socket.close(ignored);
    });
}

void AsioConnection::finish() {
    if (m_finished) return;
    m_finished = true;
    m_closed.store(true);
    std::error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    if (m_onClose) {
        try {
            m_onClose();
        } catch (const std::exception&) {
        }
    }
    m_onFrame = nullptr;
    m_onClose = nullptr;
    m_capProvider = nullptr;
}

}  // namespace server::app
