/*
 * Plays the terminal's side of a binary frame protocol, one loopback connection at a time.
 * session() reads fixed-size requests, answer() checks each one and builds its reply, and
 * session() applies a scripted fault before writing it. The punches form one list whose first
 * m_read entries count as read. A download starts at that mark, and the mark moves only after the
 * whole reply was written.
 */
#include "tests/sim/ndk/ndk18_simulator.h"

#include <algorithm>

#include "server/terminals/ndk/ndk18_frames.h"
#include "server/terminals/ndk/ndk_frames.h"

namespace sim {

namespace ndk = server::terminals::ndk;

namespace {

template <size_t N>
Bytes toBytes(const std::array<uint8_t, N>& a) {
    return {a.begin(), a.end()};
}

// Reads the low byte first; the caller makes sure that four bytes exist. The top byte is widened
// before its shift because as an int a value of 0x80 or more would reach the sign bit.
uint32_t le32At(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

// m_server starts its thread while it is being constructed. As the last member declared, it finds
// the others already initialised.
Ndk18Simulator::Ndk18Simulator(uint16_t terminalId)
    : m_id(terminalId),
      m_clock(protocol::DateTime::now()),
      m_server([this](int socket) { session(socket); }) {}

void Ndk18Simulator::addPunches(const std::vector<NdkPunch>& punches) {
    std::lock_guard lock(m_mutex);
    m_punches.insert(m_punches.end(), punches.begin(), punches.end());
}

void Ndk18Simulator::setClock(protocol::DateTime value) {
    std::lock_guard lock(m_mutex);
    m_clock = value;
}

void Ndk18Simulator::dropNextDownload() {
    std::lock_guard lock(m_mutex);
    m_drop = true;
}

void Ndk18Simulator::corruptNextReplyTo(uint8_t command) {
    std::lock_guard lock(m_mutex);
    m_corrupt = command;
}

size_t Ndk18Simulator::unreadCount() const {
    std::lock_guard lock(m_mutex);
    return m_punches.size() - m_read;
}

bool Ndk18Simulator::enabled() const {
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

protocol::DateTime Ndk18Simulator::clock() const {
    std::lock_guard lock(m_mutex);
    return m_clock;
}

std::vector<Bytes> Ndk18Simulator::frames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

std::vector<Bytes> Ndk18Simulator::replies() const {
    std::lock_guard lock(m_mutex);
    return m_replies;
}

// Returning from here ends the connection, since the server closes the socket afterwards. The
// frame limit bounds a session whose peer never stops sending.
void Ndk18Simulator::session(int socket) {
    for (int frames = 0; frames < 10000 && !m_server.stopping(); ++frames) {
        Bytes frame(ndk::kNdk18FrameSize);
        if (!m_server.readExact(socket, frame)) return;
        Bytes reply = answer(socket, frame);
        // A frame without a reply keeps the connection open, and the next one is read.
        if (reply.empty()) continue;
        bool drop = false;
        {
            std::lock_guard lock(m_mutex);
            // The swap takes the flag and clears it in one step, so only one download is cut.
            if (frame[6] == 0x07 && m_drop) std::swap(drop, m_drop);
            // An empty m_corrupt equals no command byte. XOR with 0xFF is certain to change the
            // last byte, and doing it before the push makes replies() show the damaged bytes.
            if (m_corrupt == frame[6]) {
                reply.back() ^= 0xFF;
                m_corrupt.reset();
            }
            m_replies.push_back(reply);
        }
        if (drop) {
            // A reply with one punch has 50 bytes, of which 25 go out. Returning here skips the
            // move of m_read, so the same punches are offered again.
            NdkLoopbackServer::writeAll(socket, std::span(reply).first(reply.size() / 2));
            return;
        }
        if (!NdkLoopbackServer::writeAll(socket, reply)) return;
        if (frame[6] == 0x07) {
            std::lock_guard lock(m_mutex);
            // answer() set m_delivering for this same frame. After a failed write this is not
            // reached and the punches stay unread.
            m_read += m_delivering;
        }
        if (frame[6] == 0x0F) {  // the data packet with the time follows
            Bytes data(ndk::kNdk18DataSize);
            // Read before locking: the wait can last seconds, and the test's accessors would block
            // on the mutex meanwhile.
            if (!m_server.readExact(socket, data)) return;
            std::lock_guard lock(m_mutex);
            m_frames.push_back(data);
            // A data packet with wrong markers or checksum is logged, but it ends the connection
            // without an acknowledgement and leaves the clock alone.
            if (data[0] != 0x5A || data[1] != 0xA5 || !ndk::checksumMatches(data)) return;
            m_clock = ndk::ndk18DecodeTime(le32At(data, 4));
            const Bytes ack = toBytes(ndk::ndk18Ack(m_id));
            m_replies.push_back(ack);
            if (!NdkLoopbackServer::writeAll(socket, ack)) return;
        }
    }
}

// Logs every frame, then replies only if the fixed bytes, the id and the checksum match; an empty
// result means no reply. The id arrives low byte first, so 0x0102 comes as 02 01.
Bytes Ndk18Simulator::answer(int, const Bytes& frame) {
    std::lock_guard lock(m_mutex);
    m_frames.push_back(frame);
    const uint16_t id = static_cast<uint16_t>(frame[2] | frame[3] << 8);
    if (frame[0] != 0x55 || frame[1] != 0xAA || id != m_id || frame[4] != 0x79 ||
        frame[5] != 0x19 || !ndk::checksumMatches(frame))
        return {};
    const Bytes confirm = toBytes(ndk::ndk18Confirm(m_id));
    switch (frame[6]) {
        case 0x0B:
        case 0x0C:
            m_enabled = frame[6] == 0x0C;
            return confirm;
        case 0x52:
            return confirm;
        case 0x0E: {
            Bytes reply(ndk::kNdk18ClockReplySize, 0);
            // A clock that cannot be encoded is sent as 0.
            const uint32_t time = ndk::ndk18EncodeTime(m_clock).value_or(0);
            for (int i = 0; i < 4; ++i) reply[12 + i] = static_cast<uint8_t>(time >> (8 * i));
            std::copy(confirm.begin(), confirm.begin() + 4, reply.begin());
            // Comes after the other bytes are in place, so that the sum is taken over their final
            // values.
            ndk::appendChecksum(reply);
            return reply;
        }
        case 0x08:
        case 0x06: {
            const size_t size =
                frame[6] == 0x08 ? ndk::kNdk18CountReplySize : ndk::kNdk18NewCountReplySize;
            const size_t at = frame[6] == 0x08 ? 16 : 26;
            Bytes reply(size, 0);
            // Both commands report the unread punches; they differ in the reply's size and in the
            // offset of the count.
            const auto count = static_cast<uint32_t>(m_punches.size() - m_read);
            for (int i = 0; i < 4; ++i) reply[at + i] = static_cast<uint8_t>(count >> (8 * i));
            std::copy(confirm.begin(), confirm.begin() + 4, reply.begin());
            ndk::appendChecksum(reply);
            return reply;
        }
        case 0x0F:
            // Only the first half of setting the clock: session() sends this packet, then reads
            // the data packet and acknowledges it.
            return toBytes(ndk::ndk18ShortPacket(m_id));
        case 0x07: {
            // The request asks for a number of records, limited here to what is unread: 100 asked
            // with 3 left gives 3. This keeps m_read from passing the end of the list.
            const size_t count = std::min<size_t>(le32At(frame, 8), m_punches.size() - m_read);
            Bytes reply = ndk18DownloadReply(
                m_id, {m_punches.begin() + m_read, m_punches.begin() + m_read + count});
            m_delivering = count;  // read once the whole reply went out
            return reply;
        }
        default:
            return {};
    }
}

}  // namespace sim
