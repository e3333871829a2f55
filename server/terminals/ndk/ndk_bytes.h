#pragma once
// Little-endian reads and writes on byte spans, for the NDK frame codecs.
// The caller guarantees the span holds the bytes read or written.

#include <cstdint>
#include <span>

namespace server::terminals::ndk {

inline uint16_t le16(std::span<const uint8_t> b) {
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint32_t le32(std::span<const uint8_t> b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
inline void putLe16(std::span<uint8_t> b, uint16_t v) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe32(std::span<uint8_t> b, uint32_t v) {
    putLe16(b, static_cast<uint16_t>(v));
    putLe16(b.subspan(2), static_cast<uint16_t>(v >> 16));
}

}  // namespace server::terminals::ndk
