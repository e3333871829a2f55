#pragma once
// The TCP frame: a signed 32-bit byte count in network order (big-endian),
// then exactly that many bytes of one serialised message. FrameDecoder cuts
// frames out of a byte stream read in arbitrary pieces; a negative count or a
// count above the cap is a broken connection (the caller closes it).
// Not thread-safe: one decoder per connection.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/byte_stream.h"
#include "protocol/client_server_message.h"
#include "protocol/protocol_limits.h"

namespace protocol {

inline constexpr size_t kFrameHeaderBytes = 4;

// The 4-byte count followed by the message serialised with the given kind.
std::vector<uint8_t> encodeFrame(const TClientServerMessage& message, int kind);
// The 4-byte big-endian count of a payload.
void putFrameCount(uint8_t* header, uint32_t count);

class FrameDecoder {
  public:
    enum class Result { NeedMore, Frame, Broken };

    explicit FrameDecoder(uint32_t maxFrameBytes = ProtocolLimits::kDefaultMaxFrameBytes)
        : m_maxFrameBytes(maxFrameBytes) {}

    // The cap may change on a live connection (small before login).
    void setMaxFrameBytes(uint32_t cap) { m_maxFrameBytes = cap; }

    // Adds received bytes.
    void append(const uint8_t* data, size_t size);
    // Takes the next complete frame's payload when there is one. After Broken
    // the decoder stays broken.
    Result next(ByteStream& payload);
    // Bytes still wanted to complete the current frame (a read size hint).
    size_t wanted() const;
    // Bytes held of a frame begun and not yet complete (0 between frames).
    size_t buffered() const { return m_buffer.size() - m_start; }

  private:
    std::vector<uint8_t> m_buffer;
    size_t m_start = 0;
    uint32_t m_maxFrameBytes;
    bool m_broken = false;
};

}  // namespace protocol
