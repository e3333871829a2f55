// One TCP connection: frame reading, deadlines and queued writing on a strand.

#include "server/app/net/asio_connection.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <exception>
#include <new>
#include <utility>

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
      m_writeDeadline(m_strand),
      m_retryTimer(m_strand) {
    std::error_code ignored;
    const auto endpoint = m_socket.remote_endpoint(ignored);
    if (!ignored) {
        asio::ip::address address = endpoint.address();
        // An IPv4 peer of a listener on "::" is the IPv4 host it is.
        if (address.is_v6() && address.to_v6().is_v4_mapped())
            address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
        m_peerAddress = address.to_string();
        const std::string port = std::to_string(endpoint.port());
        m_peer = address.is_v6() ? "[" + m_peerAddress + "]:" + port : m_peerAddress + ":" + port;
    }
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

void AsioConnection::setFrameAdmission(FrameAdmission admit, uint32_t fromBytes,
                                       uint32_t fromBytesBeforeLogin) {
    m_admit = std::move(admit);
    m_admitFrom = fromBytes;
    m_admitFromBeforeLogin = fromBytesBeforeLogin;
    m_decoder.requireAdmission(m_admit ? fromBytesBeforeLogin : 0,
                               protocol::FrameDecoder::Admission::AsArrives);
}

void AsioConnection::setFrameRunner(FrameRunner runner) {
    m_runner = std::move(runner);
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
        self->watch(self->m_writeDeadline);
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
    if (bytes > 0) m_bytesIn.store(true);
    try {
        m_decoder.append(m_readBuffer.data(), bytes);
        m_frameCut = false;
        drain();
    } catch (const std::bad_alloc&) {
        closeWithoutMemory();
    }
}

void AsioConnection::drain() {
    for (;;) {
        const bool in = loggedIn();
        m_decoder.setMaxFrameBytes(in ? m_limits.maxFrameBytes : m_limits.maxFrameBeforeLogin);
        // Before login a frame's memory is taken as its bytes arrive: a
        // count that nobody sends the bytes of holds nothing.
        if (m_admit) {
            m_decoder.requireAdmission(in ? m_admitFrom : m_admitFromBeforeLogin,
                                       in ? protocol::FrameDecoder::Admission::Announced
                                          : protocol::FrameDecoder::Admission::AsArrives);
        }
        protocol::ByteStream payload;
        auto result = m_decoder.next(payload);
        if (result == protocol::FrameDecoder::Result::Admit) {
            if (!admitPending()) return;  // the retry goes on from here
            continue;
        }
        if (result == protocol::FrameDecoder::Result::NeedMore) break;
        if (result == protocol::FrameDecoder::Result::Broken) {
            finish();
            return;
        }
        m_frameCut = true;
        m_framesIn.store(true);
        m_framesCut.fetch_add(1);
        m_skipped = result == protocol::FrameDecoder::Result::Skipped;
        // What the frame's memory holds goes with the frame.
        std::shared_ptr<void> hold = std::move(m_frameHold);
        const bool handed = deliver(payload, hold);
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

bool AsioConnection::admitPending() {
    const size_t bytes = m_decoder.pendingCount();
    std::shared_ptr<void> hold;
    if (!m_admit || m_admit(bytes, hold)) {
        // A frame admitted as it arrives holds each piece's grant. (A hold
        // may own nothing but its deleter: it is tested by its owners.)
        if (m_frameHold.use_count() == 0) {
            m_frameHold = std::move(hold);
        } else if (hold.use_count() > 0) {
            m_frameHold = std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<void>>>(
                std::move(m_frameHold), std::move(hold));
        }
        m_admitSince = Clock::time_point{};
        try {
            m_decoder.admit();
        } catch (const std::bad_alloc&) {
            // Granted by the server's count, but the system has not the
            // memory (a limit of the process's size): the frame goes as one
            // that did not fit, and its peer is answered busy.
            skipPending(bytes, "memoria del sistema agotada");
        }
        return true;
    }
    const Clock::time_point now = Clock::now();
    if (m_admitSince == Clock::time_point{}) m_admitSince = now;
    if (now - m_admitSince >= m_limits.frameMemoryWait) {
        skipPending(bytes, "memoria de pedidos agotada");
        return true;
    }
    // Nothing is read while the frame waits: the rest of it is not late
    // meanwhile.
    m_frameDeadline.at = Clock::time_point::max();
    m_admitWaiting = true;
    m_retryTimer.expires_after(m_limits.frameMemoryRetry);
    m_retryTimer.async_wait(
        [self = shared_from_this()](const std::error_code&) { self->onRetry(); });
    return false;
}

void AsioConnection::skipPending(size_t bytes, const std::string& why) {
    // Read to its end and dropped; its first bytes tell whom to answer.
    protocol::WriteDebugLog("Trama descartada, " + why + " (" + std::to_string(bytes) + " bytes, " +
                            m_peer + ")");
    m_admitSince = Clock::time_point{};
    // Before login a frame's first bytes hold its request's lines (it
    // has no datasets), and they are outside any total: a few only.
    m_decoder.skip(loggedIn() ? kPeekFrameBytes : kPeekFrameBytesBeforeLogin);
    // What was admitted of it (a frame admitted as it arrives) is no
    // longer kept: it goes back now, not when the frame's last byte
    // comes, so that frames stopped half-way do not hold the total
    // between them and starve each other.
    m_frameHold.reset();
}

void AsioConnection::closeWithoutMemory() {
    try {
        protocol::WriteDebugLog("Conexión cerrada: memoria del sistema agotada (" + m_peer + ")");
    } catch (...) {
    }
    finish();
}

bool AsioConnection::deliver(protocol::ByteStream& payload, std::shared_ptr<void>& hold) {
    m_deferAsked = false;
    if (m_runner) {
        // Set before the runner is asked: once it takes the frame, its
        // thread may be running the handler already.
        m_away = true;
        m_awayPayload = std::move(payload);
        m_awayHold = std::move(hold);
        if (m_runner(m_awayPayload, [self = shared_from_this()] { self->handleAway(); })) {
            // Nothing is read while the handler runs: the rest of a begun
            // frame is not late meanwhile.
            m_frameDeadline.at = Clock::time_point::max();
            return false;  // backFromAway goes on from here
        }
        m_away = false;
        payload = std::move(m_awayPayload);
        hold = std::move(m_awayHold);
        m_awayPayload = protocol::ByteStream();
    }
    runHandler(payload);
    return afterHandler(payload, hold);
}

void AsioConnection::runHandler(protocol::ByteStream& payload) {
    try {
        m_onFrame(payload);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(std::string("Trama descartada: ") + e.what());
    } catch (...) {
        protocol::WriteDebugLog("Trama descartada: error desconocido");
    }
}

void AsioConnection::handleAway() {
    runHandler(m_awayPayload);
    asio::post(m_strand, [self = shared_from_this()] { self->backFromAway(); });
}

void AsioConnection::backFromAway() {
    m_away = false;
    protocol::ByteStream payload = std::move(m_awayPayload);
    m_awayPayload = protocol::ByteStream();
    std::shared_ptr<void> hold = std::move(m_awayHold);
    if (m_finishPending || m_closed.load()) {
        finish();
        return;
    }
    try {
        if (!afterHandler(payload, hold)) return;  // the retry goes on from there
        drain();
    } catch (const std::bad_alloc&) {
        closeWithoutMemory();
    }
}

bool AsioConnection::afterHandler(protocol::ByteStream& payload, std::shared_ptr<void>& hold) {
    m_skipped = false;
    if (!m_deferAsked || m_closed.load()) {
        m_deferredSince = Clock::time_point{};
        m_deferMark = 0;
        return true;
    }
    m_deferAsked = false;
    if (m_deferredSince == Clock::time_point{}) m_deferredSince = Clock::now();
    m_deferred = std::move(payload);
    m_deferredHold = std::move(hold);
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
    try {
        if (m_admitWaiting) {
            m_admitWaiting = false;
            drain();
            return;
        }
        protocol::ByteStream payload = std::move(m_deferred);
        m_deferred = protocol::ByteStream();
        std::shared_ptr<void> hold = std::move(m_deferredHold);
        payload.seek(0);
        const bool handed = deliver(payload, hold);
        if (m_closed.load()) {
            finish();
            return;
        }
        if (handed) drain();
    } catch (const std::bad_alloc&) {
        closeWithoutMemory();
    }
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
    } else if (&deadline == &m_writeDeadline) {
        text = "Conexión cerrada: " + std::to_string(unsentBytes()) +
               " bytes de respuestas sin leer en " + std::to_string(m_limits.writeTimeout.count()) +
               " ms";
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

void AsioConnection::refuseQueued(std::unique_lock<std::mutex>& lock) {
    // The peer stopped reading, or replies wait unread on too many
    // connections: drop it rather than hold its frames.
    const size_t waiting = m_queuedBytes;
    dropQueue();
    lock.unlock();
    protocol::WriteDebugLog("Conexión cerrada: " + std::to_string(waiting) +
                            " bytes de respuestas sin leer, más una que no cabe (" + m_peer + ")");
    close();
    throw server::core::SessionSendError("Outgoing queue full: " + m_peer);
}

void AsioConnection::send(server::core::Frame frame) {
    if (m_closed.load()) throw server::core::SessionSendError("Connection closed");
    if (!frame || frame->empty()) return;
    std::unique_lock<std::mutex> lock(m_queueMutex);
    const size_t size = frame->size();
    if (m_queuedBytes > 0 && m_queuedBytes + size > m_limits.maxQueuedBytes) refuseQueued(lock);
    m_framesOut.fetch_add(1);
    size_t written = 0;
    if (!m_writing) {
        // Nothing queued and no write in flight: the frame is written from
        // this thread at once, as far as the socket takes it without
        // waiting; only a remainder goes the strand's way.
        written = writeNow(*frame);
        if (written == size) return;
    }
    const UnsentReplies* total = m_limits.unsentTotal.get();
    if (total && total->bytes.load() + (size - written) > total->cap) refuseQueued(lock);
    Outgoing item;
    item.bytes = std::move(frame);
    item.counted = size - written;
    item.offset = written;
    enqueue(std::move(item));
}

void AsioConnection::sendSourced(std::shared_ptr<const server::core::SourcedFrame> frame) {
    if (m_closed.load()) throw server::core::SessionSendError("Connection closed");
    if (!frame) return;
    std::unique_lock<std::mutex> lock(m_queueMutex);
    uint64_t sourceBytes = 0;
    for (const auto& cut : frame->cuts) sourceBytes += cut.source->size();
    // What it holds in memory while it waits: its own bytes and one piece.
    const size_t counted = frame->bytes.size() +
                           static_cast<size_t>(std::min<uint64_t>(sourceBytes, kSourcePieceBytes));
    if (m_queuedBytes > 0 && m_queuedBytes + counted > m_limits.maxQueuedBytes) refuseQueued(lock);
    const UnsentReplies* total = m_limits.unsentTotal.get();
    if (total && total->bytes.load() + counted > total->cap) refuseQueued(lock);
    m_framesOut.fetch_add(1);
    Outgoing item;
    item.sourced = std::move(frame);
    item.counted = counted;
    enqueue(std::move(item));
}

void AsioConnection::enqueue(Outgoing item) {
    addQueued(item.counted);
    m_queue.push_back(std::move(item));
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

size_t AsioConnection::unsentBytes() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queuedBytes;
}

bool AsioConnection::hasUnreadBytes() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_closed.load() || !m_socket.is_open()) return false;
    int unread = 0;
    return ::ioctl(m_socket.native_handle(), FIONREAD, &unread) == 0 && unread > 0;
}

AsioConnection::Sent AsioConnection::sent() {
    if (m_framesIn.load()) return Sent::Frames;
    if (m_bytesIn.load() || hasUnreadBytes()) return Sent::Bytes;
    return Sent::Nothing;
}

bool AsioConnection::awaitsServer() {
    return m_framesOut.load() < m_framesCut.load() || hasUnreadBytes();
}

size_t AsioConnection::queuedFrames() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

asio::const_buffer AsioConnection::nextBytes(Outgoing& item) {
    if (item.bytes) {
        const size_t size = item.bytes->size();
        if (item.offset >= size) return {};
        return asio::buffer(item.bytes->data() + item.offset, size - item.offset);
    }
    const server::core::SourcedFrame& frame = *item.sourced;
    const size_t cuts = frame.cuts.size();
    while (item.piece <= 2 * cuts) {
        const size_t k = item.piece / 2;
        if (item.piece % 2 == 0) {
            // The frame's own bytes up to cut k (or to the end).
            const size_t from = k == 0 ? 0 : frame.cuts[k - 1].offset;
            const size_t to = k < cuts ? frame.cuts[k].offset : frame.bytes.size();
            if (from + item.offset < to) {
                return asio::buffer(frame.bytes.data() + from + item.offset,
                                    to - from - static_cast<size_t>(item.offset));
            }
        } else {
            // Cut k's source, a piece at a time as the socket takes it.
            const protocol::StreamSource& source = *frame.cuts[k].source;
            const uint64_t length = source.size();
            if (item.offset < length) {
                const size_t want = static_cast<size_t>(
                    std::min<uint64_t>(length - item.offset, kSourcePieceBytes));
                if (m_piece.size() < want) m_piece.resize(want);
                const size_t got = source.readAt(item.offset, m_piece.data(), want);
                if (got == 0) throw server::core::SessionSendError("Lectura del archivo fallida");
                return asio::buffer(m_piece.data(), got);
            }
        }
        ++item.piece;
        item.offset = 0;
    }
    return {};
}

void AsioConnection::watchWriting(size_t written) {
    if (m_limits.writeTimeout.count() <= 0 || m_finished) return;
    size_t waiting = 0;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        waiting = m_queuedBytes;
    }
    if (waiting <= m_limits.maxQueuedBytes) {
        m_writeDeadline.at = Clock::time_point::max();
        return;
    }
    const Clock::time_point now = Clock::now();
    if (m_writeDeadline.at == Clock::time_point::max()) {
        m_takenSinceMark = 0;
        setDeadline(m_writeDeadline, now + m_limits.writeTimeout);
        return;
    }
    m_takenSinceMark += written;
    if (m_takenSinceMark >= m_limits.maxQueuedBytes) {
        // It took its cap's worth: a new period (seen when the timer wakes).
        m_takenSinceMark = 0;
        m_writeDeadline.at = now + m_limits.writeTimeout;
    }
}

void AsioConnection::writeNext() {
    watchWriting(0);
    asio::const_buffer buffer;
    const void* id = nullptr;
    std::shared_ptr<const void> keep;  // the frame's bytes while they are written
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        for (;;) {
            if (m_queue.empty() || m_closed.load()) {
                m_writing = false;
                dropQueue();
                m_piece = std::vector<uint8_t>();
                return;
            }
            Outgoing& item = m_queue.front();
            try {
                buffer = nextBytes(item);
            } catch (const std::exception& e) {
                m_writing = false;
                dropQueue();
                lock.unlock();
                protocol::WriteDebugLog(std::string("Conexión cerrada: ") + e.what() + " (" +
                                        m_peer + ")");
                close();
                return;
            }
            if (buffer.size() > 0) {
                // A piece at a time, so that the write deadline sees the
                // peer take a large frame as it goes.
                buffer = asio::buffer(buffer, kWritePieceBytes);
                id = item.key();
                keep = item.bytes ? std::shared_ptr<const void>(item.bytes)
                                  : std::shared_ptr<const void>(item.sourced);
                break;
            }
            // The frame's last byte was taken: it no longer waits.
            if (item.sourced) m_piece = std::vector<uint8_t>();
            subtractQueued(item.counted);
            m_queue.pop_front();
        }
    }
    asio::async_write(
        m_socket, buffer,
        asio::bind_executor(m_strand, [self = shared_from_this(), keep, id](
                                          const std::error_code& error, size_t written) {
            if (error) {
                self->close();
                std::lock_guard<std::mutex> lock(self->m_queueMutex);
                self->m_writing = false;
                self->dropQueue();
                return;
            }
            {
                std::lock_guard<std::mutex> lock(self->m_queueMutex);
                // The front is still this frame unless the queue was dropped.
                if (!self->m_queue.empty() && self->m_queue.front().key() == id)
                    self->m_queue.front().offset += written;
            }
            self->watchWriting(written);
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
    // A write in flight keeps its own bytes (writeNext's `keep`); the piece
    // buffer is let go only when no write is in flight.
    m_queue.clear();
    subtractQueued(m_queuedBytes);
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
    if (m_away) {
        // The handler runs elsewhere: the rest waits for its return
        // (backFromAway), so the close handler still runs after it.
        m_closed.store(true);
        m_finishPending = true;
        closeSocket();
        return;
    }
    m_finished = true;
    m_closed.store(true);
    closeSocket();
    // The watching handlers see m_finished and let the connection go.
    m_frameDeadline.timer.cancel();
    m_idleDeadline.timer.cancel();
    m_loginDeadline.timer.cancel();
    m_writeDeadline.timer.cancel();
    m_retryTimer.cancel();
    // What a frame held (its bytes, its share of the request memory) goes
    // now, not when the last owner of the connection lets it go.
    m_decoder = protocol::FrameDecoder(m_limits.maxFrameBeforeLogin);
    m_frameHold.reset();
    m_deferred = protocol::ByteStream();
    m_deferredHold.reset();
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
