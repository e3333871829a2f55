#include "protocol/frame.h"

#include <algorithm>
#include <cstring>

#include "protocol/ascii.h"
#include "protocol/errors.h"
#include "protocol/lzrw1.h"
#include "protocol/raw_deflate.h"

namespace protocol {
namespace {

// The most of a body peekRequest inflates.
constexpr size_t kPeekBytes = 64 * 1024;

}  // namespace

void putFrameCount(uint8_t* header, uint32_t count) {
    header[0] = uint8_t(count >> 24);
    header[1] = uint8_t(count >> 16);
    header[2] = uint8_t(count >> 8);
    header[3] = uint8_t(count);
}

std::vector<uint8_t> encodeFrame(const TClientServerMessage& message, int kind) {
    if (kind == ckNone) {
        // Written in place: a large reply is neither grown nor copied.
        const size_t size = message.SerializedSize();
        if (size > 0x7FFFFFFFu) throw ProtocolError("Mensaje demasiado grande");
        std::vector<uint8_t> frame(kFrameHeaderBytes + size);
        putFrameCount(frame.data(), static_cast<uint32_t>(size));
        message.SerializeTo(frame.data() + kFrameHeaderBytes, size);
        return frame;
    }
    ByteStream serialised;
    message.Serialize(serialised, kind);
    std::vector<uint8_t> frame(kFrameHeaderBytes + serialised.size());
    if (serialised.size() > 0x7FFFFFFFu) throw ProtocolError("Mensaje demasiado grande");
    putFrameCount(frame.data(), static_cast<uint32_t>(serialised.size()));
    if (serialised.size())
        std::memcpy(frame.data() + kFrameHeaderBytes, serialised.data(), serialised.size());
    return frame;
}

std::vector<uint8_t> encodeFrameCut(const TClientServerMessage& message,
                                    std::vector<StreamSourceCut>& cuts) {
    ByteStream serialised;
    serialised.writeU32(0);  // the count, below
    cuts.clear();
    message.SerializeCut(serialised, cuts);
    for (auto& cut : cuts) cut.offset += kFrameHeaderBytes;
    uint64_t count = serialised.size() - kFrameHeaderBytes;
    for (const auto& cut : cuts) count += cut.source->size();
    if (count > 0x7FFFFFFFu) throw ProtocolError("Mensaje demasiado grande");
    putFrameCount(serialised.data(), static_cast<uint32_t>(count));
    return serialised.toVector();
}

RequestPeek peekRequest(const uint8_t* data, size_t size) {
    RequestPeek peek;
    if (size < 2) return peek;
    const uint16_t version = loadU16(data);
    std::vector<uint8_t> inflated;
    const uint8_t* body = data;
    size_t bodySize = size;
    if (version == 1) {
        if (size < 4) return peek;
        const uint16_t kind = loadU16(data + 2);
        body = data + 4;
        bodySize = size - 4;
        if (kind == ckDeflate || kind == ckLzh || kind == ckLzrw1kh) {
            inflated.resize(kPeekBytes);
            inflated.resize(
                kind == ckDeflate
                    ? inflatePrefix(body, bodySize, inflated.data(), inflated.size())
                    : Tlzrw1::DecompressPrefix(body, bodySize, inflated.data(), inflated.size()));
            body = inflated.data();
            bodySize = inflated.size();
        } else if (kind != ckNone) {
            return peek;
        }
    } else if (version != 0) {
        return peek;
    }
    if (bodySize < 8) return peek;
    const size_t length = std::min<size_t>(loadU32(body + 4), bodySize - 8);
    const std::string_view text(reinterpret_cast<const char*>(body + 8), length);
    // The parameter lines as the message would load them (a line ends at CR
    // or LF); the first of each name counts.
    TClientServerMessage found;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find_first_of("\r\n", i);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(i, end - i);
        i = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        const std::string_view name = line.substr(0, eq);
        if (!equalsIgnoreCaseAscii(name, field::kRequestID) &&
            !equalsIgnoreCaseAscii(name, field::kServer))
            continue;
        if (!found.HasParam(name)) found.SetTypedValue(name, line.substr(eq + 1));
    }
    peek.requestID = found.GetAsInteger(field::kRequestID);
    peek.server = found.GetAsString(field::kServer);
    return peek;
}

void FrameDecoder::append(const uint8_t* data, size_t size) {
    if (m_broken || size == 0) return;
    if (m_inputStart == m_input.size()) {
        m_input.clear();
        m_inputStart = 0;
    } else if (m_inputStart > 0 && m_inputStart >= m_input.size() / 2) {
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<ptrdiff_t>(m_inputStart));
        m_inputStart = 0;
    }
    m_input.insert(m_input.end(), data, data + size);
}

void FrameDecoder::beginBody() {
    m_body = ByteStream::Buffer();
    m_bodyHave = 0;
    // The whole body at once: no growth by copies, and pages are touched
    // only as the bytes arrive.
    if (m_state == State::Body) m_body.resize(m_count);
}

void FrameDecoder::admit() {
    if (m_state != State::Admit) return;
    m_state = State::Body;
    beginBody();
}

void FrameDecoder::skip(size_t keepBytes) {
    if (m_state != State::Admit) return;
    m_state = State::Skip;
    beginBody();
    m_keep = std::min<size_t>(keepBytes, m_count);
    m_body.resize(m_keep);
}

FrameDecoder::Result FrameDecoder::next(ByteStream& payload) {
    for (;;) {
        if (m_broken) return Result::Broken;
        if (m_state == State::Admit) return Result::Admit;
        const size_t available = m_input.size() - m_inputStart;
        const uint8_t* in = m_input.data() + m_inputStart;
        if (m_state == State::Head) {
            const size_t take = std::min(available, kFrameHeaderBytes - m_headHave);
            std::memcpy(m_head.data() + m_headHave, in, take);
            m_headHave += take;
            m_inputStart += take;
            if (m_headHave < kFrameHeaderBytes) return Result::NeedMore;
            const uint8_t* p = m_head.data();
            const int32_t count = static_cast<int32_t>(
                (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
            if (count < 0 || static_cast<uint32_t>(count) > m_maxFrameBytes) {
                m_broken = true;
                m_input.clear();
                m_inputStart = 0;
                m_body = ByteStream::Buffer();
                return Result::Broken;
            }
            m_count = static_cast<uint32_t>(count);
            m_headHave = 0;
            if (m_admitFrom > 0 && m_count >= m_admitFrom) {
                m_state = State::Admit;
                return Result::Admit;
            }
            m_state = State::Body;
            beginBody();
            continue;
        }
        // Body or Skip: the frame's bytes as far as they came.
        const size_t take = std::min(available, size_t{m_count} - m_bodyHave);
        if (m_state == State::Body) {
            if (take) std::memcpy(m_body.data() + m_bodyHave, in, take);
        } else if (m_bodyHave < m_keep) {
            const size_t kept = std::min(take, m_keep - m_bodyHave);
            std::memcpy(m_body.data() + m_bodyHave, in, kept);
        }
        m_bodyHave += take;
        m_inputStart += take;
        if (m_bodyHave < m_count) return Result::NeedMore;
        const bool skipped = m_state == State::Skip;
        payload = ByteStream(std::move(m_body));
        m_body = ByteStream::Buffer();
        m_bodyHave = 0;
        m_keep = 0;
        m_state = State::Head;
        if (m_inputStart == m_input.size()) {
            m_input.clear();
            m_inputStart = 0;
        }
        return skipped ? Result::Skipped : Result::Frame;
    }
}

size_t FrameDecoder::buffered() const {
    size_t held = m_headHave + (m_input.size() - m_inputStart);
    if (m_state == State::Admit) held += kFrameHeaderBytes;
    if (m_state == State::Body || m_state == State::Skip) held += kFrameHeaderBytes + m_bodyHave;
    return held;
}

size_t FrameDecoder::wanted() const {
    const size_t available = m_input.size() - m_inputStart;
    if (m_state == State::Head) {
        const size_t headLeft = kFrameHeaderBytes - m_headHave;
        if (available < headLeft) return headLeft - available;
        const uint8_t* p = m_input.data() + m_inputStart;
        uint8_t head[4];
        std::memcpy(head, m_head.data(), m_headHave);
        std::memcpy(head + m_headHave, p, headLeft);
        const uint32_t count = (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) |
                               (uint32_t(head[2]) << 8) | head[3];
        const size_t total = headLeft + count;
        return total > available ? total - available : 0;
    }
    const size_t left = size_t{m_count} - m_bodyHave;
    return left > available ? left - available : 0;
}

}  // namespace protocol
