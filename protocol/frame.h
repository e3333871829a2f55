#pragma once
// The TCP frame: a signed 32-bit byte count in network order (big-endian),
// then exactly that many bytes of one serialised message. FrameDecoder cuts
// frames out of a byte stream read in arbitrary pieces; a negative count or a
// count above the cap is a broken connection (the caller closes it). A frame's
// body is allocated once, at its count, and handed over without a copy; a
// caller that accounts for memory asks to admit each large frame before
// any of its body is held (requireAdmission).
// Not thread-safe: one decoder per connection.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/byte_stream.h"
#include "protocol/client_server_message.h"
#include "protocol/protocol_limits.h"

namespace protocol {

inline constexpr size_t kFrameHeaderBytes = 4;

// The 4-byte count followed by the message serialised with the given kind.
std::vector<uint8_t> encodeFrame(const TClientServerMessage& message, int kind);
// The frame of the message serialised with kind 0, without the bytes of its
// streams that have a source: the count covers them, the cuts (offsets in
// the frame) say where each goes. Throws ProtocolError past the largest frame.
std::vector<uint8_t> encodeFrameCut(const TClientServerMessage& message,
                                    std::vector<StreamSourceCut>& cuts);
// The 4-byte big-endian count of a payload.
void putFrameCount(uint8_t* header, uint32_t count);

// What the first bytes of a serialised message tell of the request: its
// RequestID and command name, when their parameter lines are among those
// bytes (bodies without header, and with a header of any compression kind:
// the first bytes of a compressed body are decoded, however large it
// claims to be); 0 and empty otherwise. Never throws.
struct RequestPeek {
    int32_t requestID = 0;
    std::string server;
};
RequestPeek peekRequest(const uint8_t* data, size_t size);

class FrameDecoder {
  public:
    // Admit: a frame's count has arrived and the decoder waits for admit()
    // or skip() before it holds any of its bytes (see requireAdmission).
    // Skipped: the frame was read to its end but only its first bytes kept.
    enum class Result { NeedMore, Frame, Broken, Admit, Skipped };

    explicit FrameDecoder(uint32_t maxFrameBytes = ProtocolLimits::kDefaultMaxFrameBytes)
        : m_maxFrameBytes(maxFrameBytes) {}

    // The cap may change on a live connection (small before login).
    void setMaxFrameBytes(uint32_t cap) { m_maxFrameBytes = cap; }
    // From now on a frame of at least `fromBytes` waits for the caller's
    // admit() (its memory granted) or skip() before its body is held;
    // 0 turns the question off (every frame is admitted by itself).
    void requireAdmission(uint32_t fromBytes) { m_admitFrom = fromBytes; }

    // Adds received bytes. What is not yet taken into a frame is kept (the
    // caller reads no more while the decoder answers Admit).
    void append(const uint8_t* data, size_t size);
    // Takes the next complete frame's payload when there is one, moved out
    // of the decoder without a copy. After Broken the decoder stays broken.
    // Admit: pendingCount() tells the frame's size; next() answers Admit
    // again until admit() or skip() is called.
    Result next(ByteStream& payload);
    // The count of the frame waiting for admission (0 when none waits).
    uint32_t pendingCount() const { return m_state == State::Admit ? m_count : 0; }
    // The waiting frame is held as it arrives.
    void admit();
    // The waiting frame is read and dropped but for its first keepBytes,
    // which next() hands as the payload of a Skipped result.
    void skip(size_t keepBytes);
    // Bytes still wanted to complete the current frame (a read size hint).
    size_t wanted() const;
    // Bytes held of a frame begun and not yet complete, and bytes received
    // after it (0 between frames).
    size_t buffered() const;

  private:
    enum class State { Head, Admit, Body, Skip };
    // Begins the body of the frame whose count is read.
    void beginBody();

    std::vector<uint8_t> m_input;  // received, not yet taken into a frame
    size_t m_inputStart = 0;
    std::array<uint8_t, 4> m_head{};
    size_t m_headHave = 0;
    State m_state = State::Head;
    uint32_t m_count = 0;
    ByteStream::Buffer m_body;
    size_t m_bodyHave = 0;  // of the frame's count (read so far)
    size_t m_keep = 0;      // Skip: how much of the body is kept
    uint32_t m_maxFrameBytes;
    uint32_t m_admitFrom = 0;
    bool m_broken = false;
};

}  // namespace protocol
