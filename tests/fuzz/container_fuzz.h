#pragma once
// Shared body of the container fuzz targets: feeds arbitrary bytes to the
// Tlzrw1 decoder and round-trips its coder. The first byte chooses the form:
// even, the rest is the input as it is; odd, the container's signature is put
// in front of the rest. Whatever decodes must encode and decode back to the
// same bytes; every refusal must be a ProtocolError that leaves both streams
// as they were.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "protocol/errors.h"
#include "protocol/lzrw1.h"

namespace fuzz {

inline constexpr size_t kMaxOutput = 1 << 20;

inline void roundTrip(protocol::CompressMode mode, size_t maxRoundTrip, const uint8_t* data,
                      size_t size) {
    if (size > maxRoundTrip) return;
    protocol::ByteStream plain(data, size);
    protocol::ByteStream packed;
    protocol::Tlzrw1 codec;
    codec.compressMode = mode;
    codec.Compress(plain, packed);
    packed.seek(0);
    protocol::ByteStream back;
    protocol::Tlzrw1().Decompress(packed, back, kMaxOutput > size ? kMaxOutput : size);
    if (back.size() != size || (size && std::memcmp(back.data(), data, size) != 0)) std::abort();
}

inline int fuzzContainer(protocol::CompressMode mode, std::string_view signature,
                         size_t maxRoundTrip, const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    protocol::ByteStream in;
    if (data[0] & 1) in.write(signature);
    in.write(data + 1, size - 1);
    in.seek(0);
    protocol::ByteStream out;
    size_t written = 0;
    try {
        written = protocol::Tlzrw1().Decompress(in, out, kMaxOutput);
    } catch (const protocol::ProtocolError&) {
        if (out.size() != 0 || in.position() != 0) std::abort();
        roundTrip(mode, maxRoundTrip, data + 1, size - 1);
        return 0;
    }
    if (written != out.size() || written > kMaxOutput) std::abort();
    roundTrip(mode, maxRoundTrip, out.data(), out.size());
    return 0;
}

}  // namespace fuzz
