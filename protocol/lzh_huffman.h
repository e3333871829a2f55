#pragma once
// The entropy side of the LZH coder: bit packing (most significant bit first),
// the adaptive Huffman model of the 314 symbols, and the prefix code of match
// positions. Internal to TLZH; separate so that the model can be driven and
// checked symbol by symbol. Plain values owned by one coder, one thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/errors.h"

namespace protocol {

// Appends bits, most significant first, to a byte vector.
class LzhBitWriter {
  public:
    explicit LzhBitWriter(std::vector<uint8_t>& out) : m_out(out) {}
    // value holds `count` (<= 32) bits in its low end.
    void put(uint32_t value, unsigned count) {
        m_acc = (m_acc << count) | value;
        m_count += count;
        while (m_count >= 8) {
            m_count -= 8;
            m_out.push_back(static_cast<uint8_t>(m_acc >> m_count));
        }
    }
    // Pads the last partial byte with zero bits.
    void flush() {
        if (m_count) m_out.push_back(static_cast<uint8_t>(m_acc << (8 - m_count)));
        m_count = 0;
    }

  private:
    std::vector<uint8_t>& m_out;
    uint64_t m_acc = 0;
    unsigned m_count = 0;
};

// Takes bits, most significant first, from a byte range. A bit wanted past
// the range's end throws ELzrw1Exception ("Lzrw1 : Error reading from input
// stream !"): a stream that ends early is truncated, never padded.
class LzhBitReader {
  public:
    LzhBitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    unsigned bit() {
        if (m_avail == 0) refill();
        const unsigned b = static_cast<unsigned>(m_buf >> 63);
        m_buf <<= 1;
        --m_avail;
        return b;
    }
    unsigned bits(unsigned count) {
        unsigned v = 0;
        for (unsigned i = 0; i < count; ++i) v = (v << 1) | bit();
        return v;
    }
    // Bytes from which at least one bit was taken.
    size_t bytesUsed() const { return m_next - m_avail / 8; }

  private:
    void refill() {
        if (m_next == m_size) throw ELzrw1Exception("Lzrw1 : Error reading from input stream !");
        while (m_avail <= 56 && m_next < m_size) {
            m_buf |= uint64_t(m_data[m_next++]) << (56 - m_avail);
            m_avail += 8;
        }
    }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_next = 0;
    uint64_t m_buf = 0;
    unsigned m_avail = 0;
};

// The adaptive Huffman model (a sibling-ordered tree of 627 slots). Leaves
// start at frequency 1; after each coded symbol the leaf's path is
// incremented and reordered; when the root reaches 0x8000 the tree is rebuilt
// from the halved leaf frequencies. Codes may grow past 16 bits: every bit
// of a code is sent.
class LzhHuffman {
  public:
    static constexpr int kSymbols = 314;  // N_CHAR
    static constexpr int kNodes = 627;    // T
    static constexpr int kRoot = 626;     // R
    static constexpr unsigned kMaxFreq = 0x8000;

    LzhHuffman() { start(); }
    // The initial tree (StartHuff).
    void start();
    // Sends the symbol's code (root bit first), then updates the model.
    void encode(LzhBitWriter& out, unsigned symbol);
    // Reads one symbol (one bit per level from the root), then updates the model.
    unsigned decode(LzhBitReader& in);
    // Current code length of a symbol in bits (0 for a symbol out of range).
    unsigned codeLength(unsigned symbol) const;

  private:
    void update(int symbol);
    void reconst();

    // freq[kNodes] is a sentinel; son[i] >= kNodes marks a leaf (symbol
    // son[i] - kNodes); prnt[kNodes + s] is the slot of symbol s's leaf.
    std::array<unsigned, kNodes + 1> m_freq{};
    std::array<int, kNodes + kSymbols> m_prnt{};
    std::array<int, kNodes> m_son{};
};

// Match positions (0..4095): the upper 6 bits as a prefix code of 3 to 8
// bits, then the lower 6 bits as they are.
void lzhEncodePosition(LzhBitWriter& out, unsigned position);
unsigned lzhDecodePosition(LzhBitReader& in);
// The position code table (p_len, p_code) for tests: code bits, top aligned.
uint8_t lzhPositionCode(unsigned upper);
uint8_t lzhPositionCodeLength(unsigned upper);

}  // namespace protocol
