#include "protocol/frame.h"

#include <cstring>

#include "protocol/errors.h"

namespace protocol {

void putFrameCount(uint8_t* header, uint32_t count) {
    header[0] = uint8_t(count >> 24);
    header[1] = uint8_t(count >> 16);
    header[2] = uint8_t(count >> 8);
    header[3] = uint8_t(count);
}

std::vector<uint8_t> encodeFrame(const TClientServerMessage& message, int kind) {
    ByteStream serialised;
    message.Serialize(serialised, kind);
    std::vector<uint8_t> frame(kFrameHeaderBytes + serialised.size());
    if (serialised.size() > 0x7FFFFFFFu) throw ProtocolError("Mensaje demasiado grande");
    putFrameCount(frame.data(), static_cast<uint32_t>(serialised.size()));
    if (serialised.size())
        std::memcpy(frame.data() + kFrameHeaderBytes, serialised.data(), serialised.size());
    return frame;
}

void FrameDecoder::append(const uint8_t* data, size_t size) {
    if (m_broken || size == 0) return;
    // Drop consumed bytes before growing.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_buffer.insert(m_buffer.end(), data, data + size);
}

FrameDecoder::Result FrameDecoder::next(ByteStream& payload) {
    if (m_broken) return Result::Broken;
    const size_t available = m_buffer.size() - m_start;
    if (available < kFrameHeaderBytes) return Result::NeedMore;
    const uint8_t* p = m_buffer.data() + m_start;
    const int32_t count = static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
                                               (uint32_t(p[2]) << 8) | p[3]);
    if (count < 0 || static_cast<uint32_t>(count) > m_maxFrameBytes) {
        m_broken = true;
        m_buffer.clear();
        m_start = 0;
        return Result::Broken;
    }
    if (available - kFrameHeaderBytes < static_cast<size_t>(count)) return Result::NeedMore;
    payload = ByteStream(p + kFrameHeaderBytes, static_cast<size_t>(count));
    m_start += kFrameHeaderBytes + static_cast<size_t>(count);
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    return Result::Frame;
}

size_t FrameDecoder::wanted() const {
    const size_t available = m_buffer.size() - m_start;
    if (available < kFrameHeaderBytes) return kFrameHeaderBytes - available;
    const uint8_t* p = m_buffer.data() + m_start;
    const uint32_t count =
        (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    const size_t total = kFrameHeaderBytes + count;
    return total > available ? total - available : 0;
}

}  // namespace protocol
