/*
 * Speaks the request and reply protocol of a ZK terminal over a transport that the caller owns.
 * Connect must come first, since it obtains the session id stamped on every later packet; after
 * that each command is sent and its reply read before the next one goes out. A reply left unread
 * would be taken for the answer to the following command, so even unwanted ones are consumed. The
 * reason for a failure is kept in m_failure, which only Connect resets.
 */
#include "server/terminals/zk/zk_client.h"

#include <algorithm>

namespace server::terminals::zk {

namespace {

// The read request's fixed data: attendance records, from the start.
constexpr std::string_view kReadAttendanceData("\x01\x0D\x00\x00\x00\x00\x00\x00\x00\x00\x00", 11);
// The length is given explicitly so that the closing zero byte is sent too: 12 characters and the
// zero make 13.
constexpr std::string_view kVersionOption("~ZKFPVersion\0", 13);

}  // namespace

TZK::TZK(ClockTransport& transport, Milliseconds timeout)
    : m_transport(transport), m_timeout(timeout) {}

bool TZK::SendCommand(uint16_t command, std::string_view data) {
    // Raised before the packet is built, so the first command of a new client carries 1, after the
    // connect packet's 0. The counter is 16 bits wide and wraps from 65535 to 0.
    ++m_reply;
    return m_transport.send(buildZkPacket(command, m_session, m_reply, data));
}

std::optional<ZkPacket> TZK::Receive() {
    std::string bytes;
    // The first 8 bytes tell how long the body is, and exactly that many are read next. Nothing is
    // returned for silence and for an unusable header alike.
    if (!m_transport.receiveCount(8, m_timeout, bytes)) return std::nullopt;
    const auto length = zkBodyLength(bytes);
    if (!length) return std::nullopt;
    if (!m_transport.receiveCount(*length, m_timeout, bytes)) return std::nullopt;
    return parseZkPacket(bytes);
}

// Any code but OK answers false, but only silence and a demand for authorization are recorded in
// m_failure.
bool TZK::Acknowledged(uint16_t command, std::string_view data) {
    if (!SendCommand(command, data)) return false;
    const auto answer = Receive();
    if (!answer) {
        m_failure = ZkFailure::NoAnswer;
        return false;
    }
    if (answer->code == kReplyUnauthorized) m_failure = ZkFailure::Unauthorized;
    return answer->code == kReplyOk;
}

bool TZK::Connect() {
    m_failure = ZkFailure::None;
    if (!m_transport.isOpen() && !m_transport.open()) {
        m_failure = ZkFailure::NoAnswer;
        return false;
    }
    // The connect packet carries connection id 0 and reply number 0.
    if (!m_transport.send(buildZkPacket(kCmdConnect, 0, 0))) return false;
    const auto answer = Receive();
    if (!answer) {
        m_failure = ZkFailure::NoAnswer;
        m_transport.close();
        return false;
    }
    if (answer->code == kReplyUnauthorized) {
        m_failure = ZkFailure::Unauthorized;
        return false;
    }
    if (answer->code == kReplyOk) {
        // Stored before the option request, which already has to carry it. The reply to that
        // request is read and dropped.
        m_session = answer->session;
        if (SendCommand(kCmdOption, kVersionOption)) Receive();
    }
    return true;
}

void TZK::Disconnect() {
    // After a failed Connect the link may be closed already; then no exit command is sent, so
    // callers may call this on every path.
    if (m_transport.isOpen()) SendCommand(kCmdExit);
    m_transport.close();
}

std::optional<protocol::CivilDateTime> TZK::GetTime() {
    if (!SendCommand(kCmdGetTime)) return std::nullopt;
    const auto answer = Receive();
    // The time is a 32-bit little-endian number, so fewer than 4 bytes cannot be decoded.
    if (!answer || answer->data.size() < 4) return std::nullopt;
    if (answer->code == kReplyUnauthorized) {
        m_failure = ZkFailure::Unauthorized;
        return std::nullopt;
    }
    return decodeZkTime(readLe32(answer->data, 0));
}

bool TZK::SetTime(const protocol::CivilDateTime& when) {
    std::string data;
    appendLe32(data, encodeZkTime(when));
    return Acknowledged(kCmdSetTime, data);
}

bool TZK::Disable() {
    return Acknowledged(kCmdDisable);
}
bool TZK::Enable() {
    return Acknowledged(kCmdEnable);
}
bool TZK::ClearAttendance() {
    return Acknowledged(kCmdClearAttendance);
}

std::optional<std::string> TZK::ReadAttendance() {
    if (!SendCommand(kCmdReadAttendance, kReadAttendanceData)) return std::nullopt;
    const auto answer = Receive();
    if (!answer) {
        m_failure = ZkFailure::NoAnswer;
        return std::nullopt;
    }
    if (answer->code == kReplyData) return answer->data;
    if (answer->code == kReplyUnauthorized) {
        m_failure = ZkFailure::Unauthorized;
        return std::nullopt;
    }
    // The size sits in bytes 1 to 4, after one leading byte, hence the minimum of 5. Bytes 00 84
    // 03 00 00 announce 0x384, or 900 bytes.
    if ((answer->code != kReplyOk && answer->code != kReplyPrepareData) ||
        answer->data.size() < 5) {
        m_failure = ZkFailure::Refused;
        return std::nullopt;
    }
    const uint32_t size = readLe32(answer->data, 1);
    // Checked before the reserve below, so that a senseless size cannot cause a huge allocation.
    if (size > kMaxLogSize) {
        m_failure = ZkFailure::Refused;
        return std::nullopt;
    }
    std::string log;
    log.reserve(size);
    for (uint32_t start = 0; start < size;) {
        const uint32_t want = std::min(kMaxChunk, size - start);
        const auto chunk = ReadChunk(start, want);
        // An empty chunk would leave the loop at the same place forever, and one longer than
        // requested would run past the announced size.
        if (!chunk || chunk->empty() || chunk->size() > want) {
            if (m_failure == ZkFailure::None) m_failure = ZkFailure::Incomplete;
            return std::nullopt;
        }
        log += *chunk;
        // Advances by what came, not by what was asked. If 500 bytes of a 900-byte log have
        // arrived, the next request starts at 500 and asks for at most 400.
        start += static_cast<uint32_t>(chunk->size());
    }
    // The outcome is ignored: the log is already in memory.
    FreeData();
    if (log.size() != size) {
        m_failure = ZkFailure::Incomplete;
        return std::nullopt;
    }
    return log;
}

std::optional<std::string> TZK::ReadChunk(uint32_t start, uint32_t size) {
    std::string data;
    // The request is 8 bytes: the offset, then the length, both little-endian.
    appendLe32(data, start);
    appendLe32(data, size);
    if (!SendCommand(kCmdReadChunk, data)) return std::nullopt;
    const auto answer = Receive();
    if (!answer) {
        m_failure = ZkFailure::NoAnswer;
        return std::nullopt;
    }
    if (answer->code == kReplyData) return answer->data;
    if ((answer->code == kReplyPrepareData || answer->code == kReplyOk) &&
        answer->data.size() >= 4) {
        const uint32_t announced = readLe32(answer->data, 0);
        // A terminal may announce less than was asked, and the caller then requests the rest; more
        // is refused before any of it is read.
        if (announced > size) return std::nullopt;
        return ReceiveAnnounced(announced);
    }
    if (answer->code == kReplyUnauthorized) m_failure = ZkFailure::Unauthorized;
    return std::nullopt;
}

std::optional<std::string> TZK::ReceiveAnnounced(uint32_t size) {
    std::string out;
    while (out.size() < size) {
        const auto packet = Receive();
        if (!packet) {
            m_failure = ZkFailure::NoAnswer;
            return std::nullopt;
        }
        // Each packet must bring something and stay within the announced size. With 900 announced
        // and 800 received, a packet of 100 completes the chunk and one of 101 fails it.
        if (packet->code != kReplyData || packet->data.empty() ||
            out.size() + packet->data.size() > size)
            return std::nullopt;
        out += packet->data;
    }
    // The closing acknowledgement.
    const auto closing = Receive();
    // Required even when all the bytes are in, because this packet would otherwise be read as the
    // reply to the next request.
    if (!closing || closing->code != kReplyOk) {
        m_failure = ZkFailure::NoAnswer;
        return std::nullopt;
    }
    return out;
}

void TZK::FreeData() {
    if (SendCommand(kCmdFreeData)) Receive();
}

}  // namespace server::terminals::zk
