#pragma once
// Tlzrw1: the compressor front end of message compression kinds 2 and 3.
// Mode Good writes an LZH container ("!HZL"), mode Fast an LZRW1/KH container
// ("WRZL"); decompression picks the decoder by the container's signature.
// One object per call; every call works on its own buffers and tables, so any
// number of threads may compress and decompress at once.

#include <cstddef>
#include <cstdint>

#include "protocol/byte_stream.h"

namespace protocol {

enum class CompressMode { Good = 0, Fast = 1, Auto = 2 };

class Tlzrw1 {
  public:
    CompressMode compressMode = CompressMode::Good;

    // Compresses the whole input stream (its size, from its first byte) into the
    // output at the output's position. Returns the number of bytes written.
    // A coder failure throws (ELzrw1Exception or ElzhException): no truncated
    // container is ever left as a success.
    size_t Compress(ByteStream& input, ByteStream& output);

    // Decodes one container read from the input's position and appends the
    // bytes at the output's position. A declared size above maxOutput is
    // refused before anything is allocated; below it, the output grows with
    // the bytes decoded (no more than kUpfrontOutputBytes reserved ahead), so
    // a container that claims more than it holds costs only what it holds. A
    // bad signature, a truncated or corrupt container throw ELzrw1Exception
    // (or ElzhException) and leave both streams as they were; nothing is read
    // or written outside the buffers.
    size_t Decompress(ByteStream& input, ByteStream& output, size_t maxOutput);

    // The first decoded bytes of the container in data[0..size), up to
    // outSize of them, into out; answers how many it could decode (0 for a
    // container it cannot read). Whatever the container claims, no more
    // than outSize bytes and one chunk are produced. Never throws.
    static size_t DecompressPrefix(const uint8_t* data, size_t size, uint8_t* out, size_t outSize);
};

}  // namespace protocol
