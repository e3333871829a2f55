#pragma once
// LZRW1/KH block coder: codes one chunk of at most 32768 bytes into one block
// of the "WRZL" container, and decodes such a block.
//
// Block format:
//   stored form      0x80, then the n bytes as they are (length n + 1);
//   compressed form  0x40, then groups of a 16-bit big-endian control word and
//                    up to 16 items; control bits from the most significant:
//                    0 a literal byte, 1 a copy or run item. The last control
//                    word has its used bits at the top and zeros below.
//   copy item (2)    distance >> 4, ((distance & 15) << 4) | (length - 3);
//                    distance 1..4095, length 3..18, copied byte by byte.
//   run item (4)     0, (count - 16) big-endian 16-bit, the byte; count 16..4095.
// A copy is told from a run by the 12 bits of the first byte and the high
// half of the second: 0 is a run.
//
// The functions keep no state between calls: the hash table lives in the
// caller's frame (or in the table passed in), so any number of threads may
// code blocks at once. Buffers belong to the caller.

#include <array>
#include <cstddef>
#include <cstdint>

namespace protocol {

inline constexpr size_t kLzrw1khChunkSize = 32768;
// Room a block needs: the coder may write up to a few bytes past the chunk
// size before it falls back to the stored form.
inline constexpr size_t kLzrw1khBlockBufferSize = kLzrw1khChunkSize + 16;
inline constexpr uint8_t kLzrw1khStoredFlag = 0x80;
inline constexpr uint8_t kLzrw1khCompressedFlag = 0x40;
inline constexpr size_t kLzrw1khHashSize = 4096;
inline constexpr uint16_t kLzrw1khEmptySlot = 0xFFFF;

// Positions (within the chunk) of the latest item starts, by hash.
using Lzrw1khHashTable = std::array<uint16_t, kLzrw1khHashSize>;

// The hash of the three bytes b0, b1, b2.
constexpr uint32_t lzrw1khHash(uint32_t b0, uint32_t b1, uint32_t b2) {
    return ((((((b0 << 4) ^ b1) << 4) ^ b2) * 40543u) >> 4) & 4095u;
}

struct Lzrw1khMatch {
    size_t position = 0;  // where the earlier copy starts
    size_t length = 0;    // 0 when there is no match, else 3..18
};

// The hash lookup at position c of the chunk in[0..n): tries the position the
// table holds for the hash of the bytes at c, c+1, c+2 (bytes past the chunk
// count as 0) and records c there. A match is 3 to 18 equal bytes, at most
// 4095 bytes back, never reaching past the chunk's end.
Lzrw1khMatch Lzrw1khLookupMatch(Lzrw1khHashTable& table, const uint8_t* in, size_t n, size_t c);

// Codes in[0..n) (n <= kLzrw1khChunkSize) into out, which must hold
// kLzrw1khBlockBufferSize bytes. Returns the block's length (at most n + 1).
size_t Lzrw1khCompressBlock(const uint8_t* in, size_t n, uint8_t* out);

// Decodes block[0..length) into out[0..capacity). Returns the number of bytes
// produced. A block shorter than 2 bytes decodes to nothing. A corrupt block
// (an item cut by the block's end, a copy reaching before the output's start,
// more output than capacity) throws ELzrw1Exception; nothing outside the two
// buffers is touched.
size_t Lzrw1khDecompressBlock(const uint8_t* block, size_t length, uint8_t* out, size_t capacity);

}  // namespace protocol
