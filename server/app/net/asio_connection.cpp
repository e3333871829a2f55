// One TCP connection: frame reading, deadlines and queued writing on a strand.

#include "server/app/net/asio_connection.h"

#include <sys/socket.h>

#include <exception>

#include "protocol/debug_log.h"

namespace server::net {

AsioConnection::AsioConnection(asio::ip::tcp::socket socket, ConnectionLimits limits)
    : m_socket(std::move(socket)),
      m_strand(asio::make_strand(m_socket.get_executor())),
      m_limits(limits),
      m_decoder(limits.maxFrameBeforeLogin),
      m_frameDeadline(m_strand),
      m_idleDeadline(m_strand),
      m_loginDeadline(m_strand),
      m_retryTimer(m_strand) {
    std::error_code ignored;
    auto endpoint = m_socket.remote_endpoint(ignored);
    if (!ignored) m_peer = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    // A write from the sender's thread (writeNow) must never wait; the
    // asynchronous operations behave the same either way.
    m_socket.non_blocking(true, ignored);
}

AsioConnection::~AsioConnection() {
    // What still waits leaves the server's total with the connection.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    dropQueue();
}

void AsioConnection::start(FrameHandler onFrame, CloseHandler onClose, LoginProbe loggedIn) {
    m_onFrame = std::move(onFrame);
    m_onClose = std::move(onClose);
    m_loggedIn = std::move(loggedIn);
    asio::post(m_strand, [self = shared_from_this()] {
        if (self->m_limits.idleTimeoutBeforeLogin.count() > 0) {
            self->m_idleDeadline.at = Clock::now() + self->m_limits.idleTimeoutBeforeLogin;
        }
        if (self->m_limits.loginDeadline.count() > 0) {
            self->m_loginDeadline.at = Clock::now() + self->m_limits.loginDeadline;
        }
        self->watch(self->m_frameDeadline);
        self->watch(self->m_idleDeadline);
        self->watch(self->m_loginDeadline);
        self->readNext();
    });
}

bool AsioConnection::loggedIn() const {
    return m_loggedIn && m_loggedIn();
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
    if (error || m_finished) {
        finish();
        return;
    }
    m_decoder.append(m_readBuffer.data(), bytes);
    m_frameCut = false;
    drain();
}

void AsioConnection::drain() {
    for (;;) {
        m_decoder.setMaxFrameBytes(loggedIn() ? m_limits.maxFrameBytes
                                              : m_limits.maxFrameBeforeLogin);
        protocol::ByteStream payload;
        auto result = m_decoder.next(payload);
        if (result == protocol::FrameDecoder::Result::NeedMore) break;
        if (result == protocol::FrameDecoder::Result::Broken) {
            finish();
            return;
        }
        m_frameCut = true;
        const bool handed = deliver(payload);
        if (m_closed.load()) {
            finish();
            return;
        }
        if (!handed) return;  // the retry goes on from here
    }

    const Clock::time_point now = Clock::now();
    if (m_frameCut && m_limits.idleTimeoutBeforeLogin.count() > 0) {
        setDeadline(m_idleDeadline, now + m_limits.idleTimeoutBeforeLogin);
    }
    if (m_decoder.buffered() == 0) {
        m_frameDeadline.at = Clock::time_point::max();
    } else if ((m_frameCut || m_frameDeadline.at == Clock::time_point::max()) &&
               m_limits.frameTimeout.count() > 0) {
        // A frame began in this read.
        setDeadline(m_frameDeadline, now + m_limits.frameTimeout);
    }
    readNext();
}

bool AsioConnection::deliver(protocol::ByteStream& payload) {
    m_deferAsked = false;
    try {
        m_onFrame(payload);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(std::string("Trama descartada: ") + e.what());
    } catch (...) {
        protocol::WriteDebugLog("Trama descartada: error desconocido");
    }
    if (!m_deferAsked || m_closed.load()) {
        m_deferredSince = Clock::time_point{};
        return true;
    }
    m_deferAsked = false;
    if (m_deferredSince == Clock::time_point{}) m_deferredSince = Clock::now();
    m_deferred = std::move(payload);
    // Nothing is read while the frame waits: the rest of a begun frame is
    // not late meanwhile.
    m_frameDeadline.at = Clock::time_point::max();
    m_retryTimer.expires_after(m_deferPause);
    m_retryTimer.async_wait(
        [self = shared_from_this()](const std::error_code&) { self->onRetry(); });
    return false;
}

void AsioConnection::onRetry() {
    if (m_finished) return;
    if (m_closed.load()) {
        finish();
        return;
    }
    protocol::ByteStream payload = std::move(m_deferred);
    m_deferred = protocol::ByteStream();
    payload.seek(0);
    const bool handed = deliver(payload);
    if (m_closed.load()) {
        finish();
        return;
    }
    if (handed) drain();
}

void AsioConnection::deferFrame(std::chrono::milliseconds pause) {
    m_deferAsked = true;
    m_deferPause = pause;
}

std::chrono::milliseconds AsioConnection::frameDeferredFor() const {
    if (m_deferredSince == Clock::time_point{}) return std::chrono::milliseconds{0};
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_deferredSince);
}

void AsioConnection::setDeadline(Deadline& deadline, Clock::time_point at) {
    deadline.at = at;
    // A later deadline is seen when the timer wakes; an earlier one wakes it
    // now (the waiting handler looks and sleeps again until `at`).
    if (at < deadline.timer.expiry()) deadline.timer.expires_at(at);
}

void AsioConnection::watch(Deadline& deadline) {
    deadline.timer.expires_at(deadline.at);
    deadline.timer.async_wait([self = shared_from_this(), &deadline](const std::error_code&) {
        self->onDeadline(deadline);
    });
}

void AsioConnection::onDeadline(Deadline& deadline) {
    if (m_finished) return;
    const Clock::time_point now = Clock::now();
    if (deadline.at > now) {
        watch(deadline);
        return;
    }
    std::string text;
    if (&deadline == &m_frameDeadline) {
        text = "Conexión cerrada: trama incompleta tras " +
               std::to_string(m_limits.frameTimeout.count()) + " ms";
    } else if (loggedIn()) {
        deadline.at = now + (&deadline == &m_loginDeadline ? m_limits.loginDeadline
                                                           : m_limits.idleTimeoutBeforeLogin);
        watch(deadline);
        return;
    } else if (&deadline == &m_loginDeadline) {
        text = "Conexión cerrada: sin ingreso tras " +
               std::to_string(m_limits.loginDeadline.count()) + " ms";
    } else {
        text = "Conexión cerrada: sin ingreso ni tramas en " +
               std::to_string(m_limits.idleTimeoutBeforeLogin.count()) + " ms";
    }
    protocol::WriteDebugLog(text + " (" + m_peer + ")");
    finish();
}

void AsioConnection::send(server::core::Frame frame) {
    if (m_closed.load()) throw server::core::SessionSendError("Connection closed");
    if (!frame || frame->empty()) return;
    std::unique_lock<std::mutex> lock(m_queueMutex);
    const size_t size = frame->size();
    const UnsentReplies* total = m_limits.unsentTotal.get();
    if (m_queuedBytes > 0 && (m_queuedBytes + size > m_limits.maxQueuedBytes ||
                              (total && total->bytes.load() + size > total->cap))) {
        // The peer stopped reading: drop it rather than hold its frames.
        const size_t waiting = m_queuedBytes;
        dropQueue();
        lock.unlock();
        protocol::WriteDebugLog("Conexión cerrada: " + std::to_string(waiting) +
                                " bytes de respuestas sin leer (" + m_peer + ")");
        close();
        throw server::core::SessionSendError("Outgoing queue full: " + m_peer);
    }
    size_t written = 0;
    if (!m_writing) {
        // Nothing queued and no write in flight: the frame is written from
        // this thread at once, as far as the socket takes it without
        // waiting; only a remainder goes the strand's way.
        written = writeNow(*frame);
        if (written == size) return;
        m_frontWritten = written;  // the queue is empty: this frame is its front
    }
    addQueued(size - written);
    m_queue.push_back(std::move(frame));
    if (!m_writing) {
        m_writing = true;
        asio::post(m_strand, [self = shared_from_this()] { self->writeNext(); });
    }
}

size_t AsioConnection::writeNow(const std::vector<uint8_t>& bytes) {
    if (m_closed.load() || bytes.empty()) return 0;
    std::error_code error;
    const size_t written = m_socket.write_some(asio::buffer(bytes), error);
    // would_block: the socket's buffer is full; any other error is left to
    // the strand's write, which closes the connection.
    return error ? 0 : written;
}

size_t AsioConnection::queuedFrames() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

void AsioConnection::writeNext() {
    server::core::Frame frame;
    size_t from = 0;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_queue.empty() || m_closed.load()) {
            m_writing = false;
            dropQueue();
            return;
        }
        frame = std::move(m_queue.front());
        m_queue.pop_front();
        from = m_frontWritten;
        m_frontWritten = 0;
        subtractQueued(frame->size() - from);
    }
    asio::async_write(m_socket, asio::buffer(frame->data() + from, frame->size() - from),
                      asio::bind_executor(m_strand, [self = shared_from_this(), frame](
                                                        const std::error_code& error, size_t) {
                          if (error) {
                              self->close();
                              std::lock_guard<std::mutex> lock(self->m_queueMutex);
                              self->m_writing = false;
                              self->dropQueue();
                              return;
                          }
                          self->writeNext();
                      }));
}

void AsioConnection::addQueued(size_t bytes) {
    m_queuedBytes += bytes;
    if (m_limits.unsentTotal) m_limits.unsentTotal->bytes.fetch_add(bytes);
}

void AsioConnection::subtractQueued(size_t bytes) {
    m_queuedBytes -= bytes;
    if (m_limits.unsentTotal) m_limits.unsentTotal->bytes.fetch_sub(bytes);
}

void AsioConnection::dropQueue() {
    m_queue.clear();
    subtractQueued(m_queuedBytes);
    m_frontWritten = 0;
}

void AsioConnection::close() {
    if (m_closed.exchange(true)) return;
    {
        // The peer sees the end now, even when the I/O threads stop before
        // the strand runs the close below; shutdown leaves the descriptor
        // open, so the strand's own operations stay safe.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_socket.is_open()) ::shutdown(m_socket.native_handle(), SHUT_RDWR);
    }
    asio::post(m_strand, [self = shared_from_this()] { self->closeSocket(); });
}

void AsioConnection::closeSocket() {
    // Under the queue's lock: a sender's writeNow never sees the descriptor
    // closed (or reused) under it.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    std::error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

void AsioConnection::finish() {
    if (m_finished) return;
    m_finished = true;
    m_closed.store(true);
    closeSocket();
    // The watching handlers see m_finished and let the connection go.
    m_frameDeadline.timer.cancel();
    m_idleDeadline.timer.cancel();
    m_loginDeadline.timer.cancel();
    m_retryTimer.cancel();
    if (m_onClose) {
        try {
            m_onClose();
        } catch (const std::exception& e) {
            protocol::WriteDebugLog(std::string("Conexión cerrada: ") + e.what());
        } catch (...) {
            protocol::WriteDebugLog("Conexión cerrada: error desconocido");
        }
    }
    m_onFrame = nullptr;
    m_onClose = nullptr;
    m_loggedIn = nullptr;
}

}  // namespace server::net
