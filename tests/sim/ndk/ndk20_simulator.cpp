/*
 * Plays one of two terminal models over loopback TCP, telling requests apart by the byte at index
 * 3. session() reads a request, answer() validates it and builds the reply from the scripted
 * state, and blockReply() picks the punches for a download. Downloads do not move the read mark; a
 * separate command does, so a repeated download returns the same punches. Faults are applied in
 * session() to the finished reply, just before it is written.
 */
#include "tests/sim/ndk/ndk20_simulator.h"

#include <algorithm>
#include <thread>

namespace sim {

using server::terminals::ndk::ClockLayout;
namespace ndk = server::terminals::ndk;

// Ndk53 overrides the layout argument, because its download reply always encodes times as
// WeekdayBeforeHour and the clock has to agree with that.
Ndk20Simulator::Ndk20Simulator(uint8_t terminalId, Model model, ClockLayout layout)
    : m_id(terminalId),
      m_model(model),
      m_layout(model == Model::Ndk53 ? ClockLayout::WeekdayBeforeHour : layout),
      m_clock(protocol::DateTime::now()),
      m_server([this](int socket) { session(socket); }) {}

void Ndk20Simulator::addPunches(const std::vector<NdkPunch>& punches) {
    std::lock_guard lock(m_mutex);
    m_punches.insert(m_punches.end(), punches.begin(), punches.end());
}

void Ndk20Simulator::setClock(protocol::DateTime value) {
    std::lock_guard lock(m_mutex);
    m_clock = value;
}

void Ndk20Simulator::dropNextDownload() {
    std::lock_guard lock(m_mutex);
    m_drop = true;
}

void Ndk20Simulator::stallNextDownload() {
    std::lock_guard lock(m_mutex);
    m_stall = true;
}

void Ndk20Simulator::corruptNextReplyTo(uint8_t command) {
    std::lock_guard lock(m_mutex);
    m_corrupt = command;
}

void Ndk20Simulator::setSilent(bool silent) {
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}

size_t Ndk20Simulator::unreadCount() const {
    std::lock_guard lock(m_mutex);
    return m_punches.size() - m_read;
}

size_t Ndk20Simulator::markReadCount() const {
    std::lock_guard lock(m_mutex);
    return m_markReads;
}

bool Ndk20Simulator::enabled() const {
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

protocol::DateTime Ndk20Simulator::clock() const {
    std::lock_guard lock(m_mutex);
    return m_clock;
}

std::vector<Bytes> Ndk20Simulator::frames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

void Ndk20Simulator::session(int socket) {
    for (int frames = 0; frames < 10000 && !m_server.stopping(); ++frames) {
        Bytes frame(ndk::kFrameSize);
        if (!m_server.readExact(socket, frame)) return;
        // This request is longer than the others. Unless its tail is read here, the clock bytes
        // would be taken for the start of the next frame.
        if (frame[3] == 0xB3) {  // the clock value follows in the same write
            Bytes rest(ndk::kSetClockSize - ndk::kFrameSize);
            if (!m_server.readExact(socket, rest)) return;
            frame.insert(frame.end(), rest.begin(), rest.end());
        }
        Bytes reply = answer(socket, frame);
        // The connection stays open without a reply, so the peer runs into its own timeout rather
        // than a closed socket.
        if (reply.empty()) continue;
        bool drop = false, stall = false;
        {
            std::lock_guard lock(m_mutex);
            const bool download = frame[3] == 0xA1 || frame[3] == 0xA4;
            // If both faults are armed, one download uses up both, and the drop wins because it is
            // tested first below.
            if (download && m_drop) std::swap(drop, m_drop);
            if (download && m_stall) std::swap(stall, m_stall);
            // Applied after the reply was built, so a checksum already in it no longer fits. The
            // reset limits it to one reply.
            if (m_corrupt == frame[3]) {
                reply.back() ^= 0xFF;
                m_corrupt.reset();
            }
        }
        if (drop || stall) {
            NdkLoopbackServer::writeAll(socket, std::span(reply).first(reply.size() / 2));
            if (drop) return;
            // Stalled: wait for the peer to give up and close.
            Bytes next(1);
            // Waits up to 30 seconds for a byte; the peer closing or the server stopping ends the
            // wait earlier. The session ends whatever the result.
            m_server.readExact(socket, next, std::chrono::milliseconds(30000));
            return;
        }
        if (!NdkLoopbackServer::writeAll(socket, reply)) return;
    }
}

// Holds the mutex throughout, also for blockReply(). Frames are logged before the silent check, so
// frames() shows what a silent terminal received.
Bytes Ndk20Simulator::answer(int socket, const Bytes& frame) {
    std::lock_guard lock(m_mutex);
    m_frames.push_back(frame);
    if (m_silent) return {};
    // A frame for another terminal, or with a wrong sum, gets no answer.
    if (frame[0] != 0x55 || frame[1] != 0xAA || frame[2] != m_id ||
        !ndk::checksumMatches(std::span(frame).first(ndk::kFrameSize)))
        return {};
    const ndk::Ack plain = ndk::plainAck(m_id);
    const Bytes ack(plain.begin(), plain.end());
    switch (frame[3]) {
        case 0x81:
            // Any value other than 0x01 disables the terminal.
            m_enabled = frame[4] == 0x01;
            return ack;
        case 0xB2:
            return ndk20ClockReply(m_id, m_clock, m_layout);
        case 0xB3: {
            // The leading frame's sum was checked above; this covers the whole request and the
            // second pair of markers. A request refused here, or a value that does not decode,
            // gets no reply and leaves the clock unchanged.
            if (frame.size() != ndk::kSetClockSize || !ndk::checksumMatches(frame) ||
                frame[16] != 0x55 || frame[17] != 0xAA)
                return {};
            const auto value =
                ndk::decodeClock(std::span(frame).subspan<18, ndk::kClockValueSize>(), m_layout);
            if (!value) return {};
            m_clock = *value;
            return ack;
        }
        case 0xB4: {
            // 0x08 asks for all punches held, anything else for the unread ones: with 10 held and
            // 4 read, 10 or 6.
            const size_t count = frame[4] == 0x08 ? m_punches.size() : m_punches.size() - m_read;
            return ndk20ValueAck(m_id, static_cast<uint32_t>(count));
        }
        case 0xA2:
            ++m_markReads;
            // Marks everything held as read, whether or not it was downloaded.
            m_read = m_punches.size();
            return ack;
        case 0xA1:
        case 0xA4:
            return blockReply(frame);
        default:
            return {};
    }
}

// The caller must hold m_mutex; locking it again here would deadlock.
Bytes Ndk20Simulator::blockReply(const Bytes& frame) {
    const bool all = frame[3] == 0xA4;
    const size_t first = all ? 0 : m_read;
    if (m_model == Model::Ndk53) {
        // This model asks for a length in bytes, low byte first, with 20 bytes per record: 100
        // allows up to 5 punches.
        const uint32_t length =
            frame[4] | frame[5] << 8 | frame[6] << 16 | uint32_t(frame[7]) << 24;
        const size_t count = std::min<size_t>(length / 20, m_punches.size() - first);
        return ndk53DownloadReply(m_id,
                                  {m_punches.begin() + first, m_punches.begin() + first + count});
    }
    const size_t block = frame[10] | frame[11] << 8;
    const size_t length = frame[12] | frame[13] << 8;
    // A full block is 125 records of 8 bytes (1000) or 85 of 12 (1020).
    const size_t perBlock = m_layout == ClockLayout::YearFirst ? 125 : 85;
    const size_t recordSize = m_layout == ClockLayout::YearFirst ? 8 : 12;
    // Blocks count from the first punch of this download: with 10 read, block 2 of the 8-byte
    // layout starts at 10 + 2 * 125 = 260. Clamping to the list's end makes a block past it an
    // empty reply instead of an invalid range.
    const size_t start = std::min(first + block * perBlock, m_punches.size());
    // A download of all punches in the 12-byte layout ignores the requested length and fills the
    // block; otherwise the length decides, so 80 bytes of 8-byte records give 10.
    const size_t wanted =
        all && m_layout != ClockLayout::YearFirst ? perBlock : length / recordSize;
    const size_t count = std::min(wanted, m_punches.size() - start);
    Bytes reply = ndk20BlockReply(m_id, m_layout,
                                  {m_punches.begin() + start, m_punches.begin() + start + count});
    // This reply is four zero bytes longer, 12 * count + 18 in all, and they go in before the
    // final byte so that it stays last.
    if (all && m_layout != ClockLayout::YearFirst) reply.insert(reply.end() - 1, 4, 0);
    return reply;
}

}  // namespace sim
