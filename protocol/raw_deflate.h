#pragma once
// Raw Deflate (RFC 1951: no zlib or gzip wrapper, no length of its own), the
// message compression kind 1, through zlib with windowBits -15. Thread-safe.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "protocol/byte_stream.h"

namespace protocol {

inline constexpr int kDefaultDeflateLevel = 6;

// Appends the compressed bytes at the output's position. Throws DeflateError.
void deflateRaw(const uint8_t* data, size_t size, ByteStream& output,
                int level = kDefaultDeflateLevel);

// Inflates one raw Deflate stream and appends the bytes at the output's
// position; the output grows with the bytes produced (a small multiple of
// the input, at most kUpfrontOutputBytes, is reserved ahead). Throws
// DeflateError for a corrupt or truncated stream and as soon as the result
// would exceed maxOutput bytes; the output then keeps its size and position.
// Bytes after the stream's end are ignored.
void inflateRaw(const uint8_t* data, size_t size, ByteStream& output, size_t maxOutput);

// The size the stream inflates to, found by inflating it without keeping
// the bytes; throws as inflateRaw does (DeflateLimitError past maxOutput).
size_t inflatedSize(const uint8_t* data, size_t size, size_t maxOutput);

// Inflates what the first bytes of a stream (possibly cut short) give, into
// at most outSize bytes; answers how many came out. Never throws.
size_t inflatePrefix(const uint8_t* data, size_t size, uint8_t* out, size_t outSize);

// Inflates a stream (possibly cut short) a piece at a time, handing each
// piece to `take` (which answers whether to go on) and keeping none; stops
// after maxOutput bytes, at the stream's end, at a corrupt byte or where
// the bytes end. Answers how many bytes came out. Never throws but for
// what `take` throws.
size_t inflateInPieces(const uint8_t* data, size_t size, size_t maxOutput,
                       const std::function<bool(const uint8_t* piece, size_t n)>& take);

}  // namespace protocol
