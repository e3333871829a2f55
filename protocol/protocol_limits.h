#pragma once
// Caps that bound what a peer can make us allocate: the frame's byte count
// and the size a compressed body may expand to. Counts inside a message are
// bounded by the bytes that remain, so these two caps bound a whole message.

#include <cstddef>
#include <cstdint>

namespace protocol {

struct ProtocolLimits {
    static constexpr uint32_t kDefaultMaxFrameBytes = 256u << 20;        // 256 MiB
    static constexpr size_t kDefaultMaxDecompressedBytes = size_t{1} << 30;  // 1 GiB

    uint32_t maxFrameBytes = kDefaultMaxFrameBytes;
    size_t maxDecompressedBytes = kDefaultMaxDecompressedBytes;
};

}  // namespace protocol
