#pragma once
// TLZH: the LZH coder of the "!HZL" container (compression mode Good). It is
// LZHUF: LZSS matching in a 4096-byte ring buffer (pre-filled with spaces, the
// first string written at 4036) searched through a binary tree, and adaptive
// Huffman coding of 314 symbols (256 literals, then match lengths 3..60 as
// 253 + length). A match position (12 bits) goes out as a prefix code of its
// upper 6 bits and its lower 6 bits as they are. Bits are packed most
// significant first; the last byte is padded with zero bits.
//
// A TLZH owns its ring buffer, search tree and Huffman tables; each call
// starts from the initial state. The Huffman model and the bit packing are in
// lzh_huffman.h. One object serves one thread; separate
// objects may run in parallel.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "protocol/byte_stream.h"

namespace protocol {

class TLZH {
  public:
    static constexpr int kRingSize = 4096;  // N
    static constexpr int kMaxMatch = 60;    // F
    static constexpr int kThreshold = 2;    // longer matches are coded as copies

    // Throws ElzhException ("LZH : Cannot get memory for dictionary tables") when
    // its tables cannot be allocated.
    TLZH();
    ~TLZH();
    TLZH(const TLZH&) = delete;
    TLZH& operator=(const TLZH&) = delete;

    // Codes data[0..size) and appends the bit stream to out. Returns size.
    // An empty input still yields one literal symbol (two bytes), which a
    // decoder told size 0 never reads.
    size_t CompressStream(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

    // Decodes exactly `size` bytes into out[0..size) from bits[0..bitsSize).
    // Returns the number of input bytes whose bits were used. Throws
    // ELzrw1Exception when a bit is needed past bitsSize ("Lzrw1 : Error
    // reading from input stream !") and when a copy would run past `size`
    // (the LZH size-mismatch text). Never touches memory outside the buffers.
    size_t DecompressStream(size_t size, const uint8_t* bits, size_t bitsSize, uint8_t* out);
    // The same, writing at the output's position as the bytes are decoded: the
    // output grows with what the bits really hold, not with `size` up front.
    // On a throw part of the bytes decoded so far may have been written.
    size_t DecompressStream(size_t size, const uint8_t* bits, size_t bitsSize, ByteStream& out);

    // Length in bits of the symbol's code in the current Huffman model (the
    // initial model before any call, the final one after). For diagnostics.
    unsigned CodeLength(unsigned symbol) const;

  private:
    struct State;
    template <class Output>
    size_t Decode(size_t size, const uint8_t* bits, size_t bitsSize, Output& out);

    std::unique_ptr<State> m_state;
};

}  // namespace protocol
