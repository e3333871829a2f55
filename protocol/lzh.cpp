/*
 * Compresses and expands byte blocks by LZSS matching over a ring buffer followed by adaptive
 * Huffman coding. Both directions reset the Huffman model and the ring text first and must then
 * change them in the same order, since only symbols and match positions are sent. CompressStream
 * also keeps a search tree over the ring, and insertNode leaves its match in State for the coding
 * loop. Decode needs no tree and serves both DecompressStream overloads through a small output
 * type.
 */
#include "protocol/lzh.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "protocol/errors.h"
#include "protocol/lzh_huffman.h"

namespace protocol {

namespace {

constexpr int N = TLZH::kRingSize;
constexpr int F = TLZH::kMaxMatch;
constexpr int kNil = N;  // "no node" in the search tree
constexpr uint8_t kSpace = 0x20;
constexpr int kFirstWrite = N - F;  // 4036

[[noreturn]] void throwSizeMismatch() {
    throw ELzrw1Exception(
        "Lzrw1 (LZH decompression) : Original and compressed sizes do not match !");
}

}  // namespace

struct TLZH::State {
    // Ring buffer, with F - 1 mirrored bytes past its end for comparisons.
    std::array<uint8_t, N + F - 1> text{};
    // Search tree: left and right children, parents; rson[N + 1 + b] is the
    // root for strings starting with byte b.
    std::array<int, N + 1> lson{};
    std::array<int, N + 257> rson{};
    std::array<int, N + 1> dad{};
    int matchPosition = 0;
    int matchLength = 0;
    LzhHuffman huffman;

    void initTree();
    void insertNode(int r);
    void deleteNode(int p);
    void resetText();
};

// Only the 256 roots and the parents need clearing, because insertNode sets a node's child links
// itself; a parent of kNil means the position is not in the tree.
void TLZH::State::initTree() {
    for (int i = N + 1; i <= N + 256; ++i) rson[i] = kNil;
    for (int i = 0; i < N; ++i) dad[i] = kNil;
}

// Inserts the string at r and leaves the longest match (the nearest among
// equals) in matchLength / matchPosition.
void TLZH::State::insertNode(int r) {
    const uint8_t* key = &text[r];
    // Starts as if greater, so the first step goes through rson: p is a root slot above N, and
    // lson has no such index.
    int cmp = 1;
    int p = N + 1 + key[0];
    rson[r] = lson[r] = kNil;
    matchLength = 0;
    for (;;) {
        if (cmp >= 0) {
            if (rson[p] != kNil) {
                p = rson[p];
            } else {
                rson[p] = r;
                dad[r] = p;
                return;
            }
        } else {
            if (lson[p] != kNil) {
                p = lson[p];
            } else {
                lson[p] = r;
                dad[r] = p;
                return;
            }
        }
        const uint8_t* node = &text[p];
        int i = 1;
        for (; i < F; ++i) {
            cmp = int(key[i]) - int(node[i]);
            if (cmp != 0) break;
        }
        if (i > kThreshold) {
            // Stored as distance minus one, modulo the ring: r = 5 and p = 4090 give 11 - 1 = 10,
            // and Decode gets back (5 - 10 - 1) & 4095 = 4090.
            const int position = ((r - p) & (N - 1)) - 1;
            if (i > matchLength) {
                matchPosition = position;
                matchLength = i;
                if (i >= F) break;
            } else if (i == matchLength && position < matchPosition) {
                matchPosition = position;
            }
        }
    }
    // A full-length duplicate: r takes p's place, p leaves the tree.
    dad[r] = dad[p];
    lson[r] = lson[p];
    rson[r] = rson[p];
    // A missing child is kNil, which is a valid index in dad, so these writes need no test.
    dad[lson[p]] = r;
    dad[rson[p]] = r;
    if (rson[dad[p]] == p) {
        rson[dad[p]] = r;
    } else {
        lson[dad[p]] = r;
    }
    dad[p] = kNil;
}

void TLZH::State::deleteNode(int p) {
    if (dad[p] == kNil) return;
    int q;
    if (rson[p] == kNil) {
        q = lson[p];
    } else if (lson[p] == kNil) {
        q = rson[p];
    } else {
        // With two children, p is replaced by the largest node of its left subtree, which keeps
        // the order; that node's own left child moves up into its old place.
        q = lson[p];
        if (rson[q] != kNil) {
            do q = rson[q];
            while (rson[q] != kNil);
            rson[dad[q]] = lson[q];
            dad[lson[q]] = dad[q];
            lson[q] = lson[p];
            dad[lson[p]] = q;
        }
        rson[q] = rson[p];
        dad[rson[p]] = q;
    }
    dad[q] = dad[p];
    // The right side is tested first because the parent may be a root slot, which exists only in
    // rson.
    if (rson[dad[p]] == p) {
        rson[dad[p]] = q;
    } else {
        lson[dad[p]] = q;
    }
    dad[p] = kNil;
}

// Coder and decoder must start from identical text, since a match may copy from these spaces
// before any input has been written there.
void TLZH::State::resetText() {
    text.fill(0);
    std::memset(text.data(), kSpace, kFirstWrite);
}

TLZH::TLZH() {
    try {
        m_state = std::make_unique<State>();
    } catch (const std::bad_alloc&) {
        throw ElzhException("LZH : Cannot get memory for dictionary tables");
    }
}

TLZH::~TLZH() = default;

size_t TLZH::CompressStream(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    State& st = *m_state;
    st.huffman.start();
    st.initTree();
    st.resetText();
    out.reserve(out.size() + size / 2 + 16);
    LzhBitWriter bits(out);

    size_t next = 0;  // next input byte
    int s = 0;
    int r = kFirstWrite;
    int len = 0;
    while (len < F && next < size) st.text[r + len++] = data[next++];
    // Makes the strings that begin in the leading spaces available as matches. The string at r
    // goes in last, so that the match left in State is the one for the first input bytes.
    for (int i = 1; i <= F; ++i) st.insertNode(r - i);
    st.insertNode(r);
    do {
        // insertNode compares up to F bytes even when fewer input bytes remain, so a match of 12
        // with len 5 is cut to 5.
        if (st.matchLength > len) st.matchLength = len;
        if (st.matchLength <= kThreshold) {
            st.matchLength = 1;
            st.huffman.encode(bits, st.text[r]);
        } else {
            st.huffman.encode(bits, static_cast<unsigned>(255 - kThreshold + st.matchLength));
            lzhEncodePosition(bits, static_cast<unsigned>(st.matchPosition));
        }
        // Copied because the insertNode calls below overwrite matchLength.
        const int lastMatchLength = st.matchLength;
        int i = 0;
        for (; i < lastMatchLength && next < size; ++i) {
            const uint8_t c = data[next++];
            // The string at s leaves the tree before its first byte is overwritten, since the
            // tree's order depends on the text.
            st.deleteNode(s);
            st.text[s] = c;
            // Mirrors the first F - 1 bytes past the end, so that insertNode can compare a string
            // near the end without wrapping.
            if (s < F - 1) st.text[s + N] = c;
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            st.insertNode(r);
        }
        // The input has run out: the window slides on for the rest of the match while len shrinks
        // towards zero.
        for (; i < lastMatchLength; ++i) {
            st.deleteNode(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len) st.insertNode(r);
        }
    } while (len > 0);
    bits.flush();
    return size;
}

// The decoding loop, over an output that takes one byte at a time: a plain
// buffer, or a staging block flushed into a stream.
template <class Output>
size_t TLZH::Decode(size_t size, const uint8_t* bits, size_t bitsSize, Output& out) {
    State& st = *m_state;
    st.huffman.start();
    st.resetText();
    LzhBitReader in(bits, bitsSize);
    int r = kFirstWrite;
    size_t count = 0;
    while (count < size) {
        const unsigned c = st.huffman.decode(in);
        if (c < 256) {
            out.put(static_cast<uint8_t>(c));
            ++count;
            st.text[r] = static_cast<uint8_t>(c);
            r = (r + 1) & (N - 1);
            continue;
        }
        int from = (r - static_cast<int>(lzhDecodePosition(in)) - 1) & (N - 1);
        const size_t length = static_cast<size_t>(c - 255 + kThreshold);
        // Checked before the copy writes anything; BufferOutput has no bounds check of its own and
        // relies on this and the loop condition.
        if (length > size - count) throwSizeMismatch();
        // Copies byte by byte because source and destination may overlap: a distance of 1 with
        // length 5 repeats the last byte five times.
        for (size_t k = 0; k < length; ++k) {
            const uint8_t b = st.text[from];
            from = (from + 1) & (N - 1);
            out.put(b);
            st.text[r] = b;
            r = (r + 1) & (N - 1);
        }
        count += length;
    }
    return in.bytesUsed();
}

size_t TLZH::DecompressStream(size_t size, const uint8_t* bits, size_t bitsSize, uint8_t* out) {
    struct BufferOutput {
        uint8_t* next;
        void put(uint8_t b) { *next++ = b; }
    } output{out};
    return Decode(size, bits, bitsSize, output);
}

size_t TLZH::DecompressStream(size_t size, const uint8_t* bits, size_t bitsSize, ByteStream& out) {
    class StreamOutput {
      public:
        explicit StreamOutput(ByteStream& stream) : m_stream(stream) {}
        void put(uint8_t b) {
            m_block[m_used++] = b;
            if (m_used == m_block.size()) flush();
        }
        void flush() {
            m_stream.write(m_block.data(), m_used);
            m_used = 0;
        }

      private:
        ByteStream& m_stream;
        std::array<uint8_t, 4096> m_block;
        size_t m_used = 0;
    } output(out);
    const size_t used = Decode(size, bits, bitsSize, output);
    // Writes the last partial block. When Decode throws, this is skipped and the bytes still in
    // the block are dropped.
    output.flush();
    return used;
}

unsigned TLZH::CodeLength(unsigned symbol) const {
    return m_state->huffman.codeLength(symbol);
}

}  // namespace protocol
