#include "protocol/lzh_huffman.h"

#include <algorithm>

namespace protocol {

namespace {

constexpr int T = LzhHuffman::kNodes;
constexpr int R = LzhHuffman::kRoot;

// Position code of the upper 6 bits u: lengths 3 (u = 0), 4 (1..3), 5 (4..11),
// 6 (12..23), 7 (24..47), 8 (48..63); the codes, as 8-bit values whose top
// bits are sent, follow each other without gaps. The decoder's tables give,
// for each 8-bit value v, the u whose code prefixes v and that code's length.
struct PositionTables {
    std::array<uint8_t, 64> length{};         // p_len
    std::array<uint8_t, 64> code{};           // p_code
    std::array<uint8_t, 256> decodeUpper{};   // d_code
    std::array<uint8_t, 256> decodeLength{};  // d_len
};

constexpr PositionTables makePositionTables() {
    PositionTables t;
    for (int u = 0; u < 64; ++u) {
        t.length[u] = u == 0 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
    }
    int value = 0;
    for (int u = 0; u < 64; ++u) {
        t.code[u] = static_cast<uint8_t>(value);
        const int span = 1 << (8 - t.length[u]);
        for (int v = value; v < value + span; ++v) {
            t.decodeUpper[v] = static_cast<uint8_t>(u);
            t.decodeLength[v] = t.length[u];
        }
        value += span;
    }
    return t;
}

constexpr PositionTables kPosition = makePositionTables();
static_assert(kPosition.code[1] == 0x20 && kPosition.code[5] == 0x58 && kPosition.code[63] == 0xFF);

}  // namespace

void LzhHuffman::start() {
    for (int i = 0; i < kSymbols; ++i) {
        m_freq[i] = 1;
        m_son[i] = i + T;
        m_prnt[i + T] = i;
    }
    for (int i = 0, j = kSymbols; j <= R; i += 2, ++j) {
        m_freq[j] = m_freq[i] + m_freq[i + 1];
        m_son[j] = i;
        m_prnt[i] = m_prnt[i + 1] = j;
    }
    m_freq[T] = 0xFFFF;
    m_prnt[R] = 0;
}

// Keeps the leaves in slot order with frequencies (f + 1) / 2, then pairs
// them again; a new node goes after every entry of equal frequency.
void LzhHuffman::reconst() {
    int j = 0;
    for (int i = 0; i < T; ++i) {
        if (m_son[i] >= T) {
            m_freq[j] = (m_freq[i] + 1) / 2;
            m_son[j] = m_son[i];
            ++j;
        }
    }
    for (int i = 0, j = kSymbols; j < T; i += 2, ++j) {
        const unsigned f = m_freq[i] + m_freq[i + 1];
        m_freq[j] = f;
        int k = j - 1;
        while (f < m_freq[k]) --k;
        ++k;
        std::copy_backward(m_freq.begin() + k, m_freq.begin() + j, m_freq.begin() + j + 1);
        m_freq[k] = f;
        std::copy_backward(m_son.begin() + k, m_son.begin() + j, m_son.begin() + j + 1);
        m_son[k] = i;
    }
    for (int i = 0; i < T; ++i) {
        const int k = m_son[i];
        if (k >= T) {
            m_prnt[k] = i;
        } else {
            m_prnt[k] = m_prnt[k + 1] = i;
        }
    }
}

void LzhHuffman::update(int symbol) {
    if (m_freq[R] == kMaxFreq) reconst();
    int c = m_prnt[symbol + T];
    do {
        const unsigned k = ++m_freq[c];
        int l = c + 1;
        if (k > m_freq[l]) {
            // Move the node behind the last slot of smaller frequency.
            while (k > m_freq[++l]) {
            }
            --l;
            m_freq[c] = m_freq[l];
            m_freq[l] = k;

            const int i = m_son[c];
            m_prnt[i] = l;
            if (i < T) m_prnt[i + 1] = l;

            const int j = m_son[l];
            m_son[l] = i;
            m_prnt[j] = c;
            if (j < T) m_prnt[j + 1] = c;
            m_son[c] = j;

            c = l;
        }
        c = m_prnt[c];
    } while (c != 0);
}

void LzhHuffman::encode(LzhBitWriter& out, unsigned symbol) {
    // The path from the leaf up, the leaf's bit lowest, in 32-bit pieces;
    // sent root first. A sibling-ordered tree under 0x8000 stays far below
    // kNodes levels, but no depth loses a bit.
    std::array<uint32_t, (T + 31) / 32> pieces;
    size_t full = 0;
    uint32_t piece = 0;
    unsigned length = 0;
    int k = m_prnt[symbol + T];
    do {
        piece |= uint32_t(k & 1) << length;
        if (++length == 32) {
            pieces[full++] = piece;
            piece = 0;
            length = 0;
        }
    } while ((k = m_prnt[k]) != R);
    if (length) out.put(piece, length);
    while (full) out.put(pieces[--full], 32);
    update(static_cast<int>(symbol));
}

unsigned LzhHuffman::decode(LzhBitReader& in) {
    int c = m_son[R];
    while (c < T) c = m_son[c + static_cast<int>(in.bit())];
    c -= T;
    update(c);
    return static_cast<unsigned>(c);
}

unsigned LzhHuffman::codeLength(unsigned symbol) const {
    if (symbol >= static_cast<unsigned>(kSymbols)) return 0;
    unsigned length = 0;
    int k = m_prnt[symbol + T];
    do ++length;
    while ((k = m_prnt[k]) != R);
    return length;
}

void lzhEncodePosition(LzhBitWriter& out, unsigned position) {
    const unsigned u = (position >> 6) & 63;
    const unsigned len = kPosition.length[u];
    out.put(kPosition.code[u] >> (8 - len), len);
    out.put(position & 0x3F, 6);
}

unsigned lzhDecodePosition(LzhBitReader& in) {
    unsigned v = in.bits(8);
    const unsigned upper = kPosition.decodeUpper[v];
    const unsigned more = kPosition.decodeLength[v] - 2u;
    for (unsigned i = 0; i < more; ++i) v = (v << 1) | in.bit();
    return (upper << 6) | (v & 0x3F);
}

uint8_t lzhPositionCode(unsigned upper) {
    return kPosition.code[upper & 63];
}
uint8_t lzhPositionCodeLength(unsigned upper) {
    return kPosition.length[upper & 63];
}

}  // namespace protocol
