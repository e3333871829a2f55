/*
 * Codes one chunk of bytes into a block of literals, back references and byte runs, and decodes
 * such a block. The coder walks the chunk once: at each item start it tries a run first, then a
 * hash lookup for an earlier copy, and otherwise emits a literal, gathering one control bit per
 * item. The hash table holds a single candidate position per hash, and the real bytes are compared
 * before a candidate counts as a match. When the coded form outgrows the chunk, the raw bytes are
 * stored instead. The decoder checks each item against both buffers before it reads or writes.
 */
#include "protocol/lzrw1kh.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "protocol/errors.h"

namespace protocol {

namespace {

// The distance has 12 bits in a copy item, and distance 0 is taken as the mark of a run. Lengths 3
// to 18 fit 4 bits once 3 is subtracted.
constexpr size_t kMaxDistance = 4095;
constexpr size_t kMinCopy = 3;
constexpr size_t kMaxCopy = 18;
constexpr size_t kMinRun = 16;
constexpr size_t kMaxRun = 4095;
constexpr unsigned kItemsPerGroup = 16;

[[noreturn]] void throwCorruptBlock() {
    throw ELzrw1Exception(
        "Lzrw1 (decompression LZRW1/KH) : Original and compressed sizes do not match !");
}

// Counting trailing zeros finds the first differing byte in memory order only when the lowest byte
// is loaded first.
static_assert(std::endian::native == std::endian::little, "byte order of the word compares");

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The number of equal bytes at a and b, at most limit (<= kMaxCopy); compares
// eight bytes at a time where the limit allows.
inline size_t matchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t len = 0;
    if (limit >= 8) {
        const uint64_t x = load64(a) ^ load64(b);
        // The lowest set bit lies in the first byte that differs: with 16 trailing zero bits, 16
        // >> 3 = 2 bytes are equal.
        if (x) return size_t(std::countr_zero(x)) >> 3;
        len = 8;
        if (limit >= 16) {
            const uint64_t y = load64(a + 8) ^ load64(b + 8);
            if (y) return 8 + (size_t(std::countr_zero(y)) >> 3);
            len = 16;
        }
    }
    while (len < limit && a[len] == b[len]) ++len;
    return len;
}

// The length of the run of equal bytes at c when it is at least kMinRun
// (at most kMaxRun); 0 for a shorter run, which is not coded as a run.
inline size_t runLength(const uint8_t* in, size_t n, size_t c) {
    // Also keeps the two 8-byte loads below inside the chunk.
    if (n - c < kMinRun) return 0;
    const uint64_t pattern = 0x0101010101010101ull * in[c];
    if (load64(in + c) != pattern || load64(in + c + 8) != pattern) return 0;
    const size_t limit = std::min(kMaxRun, n - c);
    size_t run = kMinRun;
    // Steps of eight stop at 4088 when the limit is 4095, and the byte loop adds the last seven. A
    // run of 5000 equal bytes therefore becomes items of 4095 and 905.
    while (run + 8 <= limit) {
        const uint64_t x = load64(in + c + run) ^ pattern;
        if (x) return run + (size_t(std::countr_zero(x)) >> 3);
        run += 8;
    }
    while (run < limit && in[c + run] == in[c]) ++run;
    return run;
}

// The lookup itself; the block coder calls it inline.
inline Lzrw1khMatch lookupMatch(Lzrw1khHashTable& table, const uint8_t* in, size_t n, size_t c) {
    uint32_t h;
    if (c + 2 < n) {
        h = lzrw1khHash(in[c], in[c + 1], in[c + 2]);
    } else {
        // Bytes past the chunk's end count as 0; they only choose the candidate.
        h = lzrw1khHash(in[c], c + 1 < n ? in[c + 1] : 0, 0);
    }
    // The slot is replaced by c whether or not a match results, so it names the latest position
    // looked up. Positions covered by a run or lying inside a match are not entered.
    const uint16_t p = table[h];
    table[h] = static_cast<uint16_t>(c);
    Lzrw1khMatch match;
    // Positions stay below 32768, so the empty mark 0xFFFF cannot be one of them. Callers must
    // look up increasing positions with one table, or c - p would wrap.
    if (p == kLzrw1khEmptySlot || c - p > kMaxDistance) return match;
    const size_t len = matchLength(in + p, in + c, std::min(kMaxCopy, n - c));
    if (len >= kMinCopy) {
        match.position = p;
        match.length = len;
    }
    return match;
}

inline void storeControlWord(uint8_t* out, size_t at, uint32_t word) {
    out[at] = static_cast<uint8_t>(word >> 8);
    out[at + 1] = static_cast<uint8_t>(word);
}

}  // namespace

Lzrw1khMatch Lzrw1khLookupMatch(Lzrw1khHashTable& table, const uint8_t* in, size_t n, size_t c) {
    return lookupMatch(table, in, n, c);
}

size_t Lzrw1khCompressBlock(const uint8_t* in, size_t n, uint8_t* out) {
    Lzrw1khHashTable table;
    table.fill(kLzrw1khEmptySlot);

    out[0] = kLzrw1khCompressedFlag;
    size_t controlAt = 1;
    size_t op = 3;
    unsigned items = 0;
    uint32_t control = 0;
    size_t c = 0;

    // Each round writes at most 2 + 4 bytes, so with op <= n on entry the
    // output stays within n + 6 < kLzrw1khBlockBufferSize.
    while (c < n && op <= n) {
        // The word is written when a 17th item is about to come, not after the 16th, so no empty
        // group trails the block.
        if (items == kItemsPerGroup) {
            storeControlWord(out, controlAt, control);
            controlAt = op;
            op += 2;
            items = 0;
            control = 0;
        }
        const uint8_t byte = in[c];
        const size_t run = runLength(in, n, c);
        if (run != 0) {
            // At most 4095 - 16 = 4079 = 0x0FEF, so the high half of the second byte stays zero,
            // as the run mark requires. A run of 300 is stored as 284: 00 01 1C and the byte.
            const size_t stored = run - kMinRun;
            out[op] = 0;
            out[op + 1] = static_cast<uint8_t>(stored >> 8);
            out[op + 2] = static_cast<uint8_t>(stored);
            out[op + 3] = byte;
            op += 4;
            c += run;
            control = (control << 1) | 1;
        } else {
            const Lzrw1khMatch match = lookupMatch(table, in, n, c);
            if (match.length != 0) {
                const size_t distance = c - match.position;
                // Distance 300 (0x12C) with length 10 gives 0x12, then 0xC0 | 7 = 0xC7.
                out[op] = static_cast<uint8_t>(distance >> 4);
                out[op + 1] = static_cast<uint8_t>(((distance & 15) << 4) | (match.length - 3));
                op += 2;
                c += match.length;
                control = (control << 1) | 1;
            } else {
                out[op++] = byte;
                ++c;
                control <<= 1;
            }
        }
        ++items;
    }
    // Moves the used bits to the top, where the decoder starts: three items with bits 101 become
    // 0xA000.
    storeControlWord(out, controlAt, control << (kItemsPerGroup - items));

    // With op <= n the loop can only have ended at c == n, so the chunk is coded completely.
    // Otherwise the partial output is overwritten by the stored form.
    if (op <= n) return op;
    out[0] = kLzrw1khStoredFlag;
    if (n) std::memcpy(out + 1, in, n);
    return n + 1;
}

size_t Lzrw1khDecompressBlock(const uint8_t* block, size_t length, uint8_t* out, size_t capacity) {
    // Covers the lone flag byte that the coder emits for an empty chunk.
    if (length < 2) return 0;
    if (block[0] == kLzrw1khStoredFlag) {
        const size_t n = length - 1;
        if (n > capacity) throwCorruptBlock();
        if (n) std::memcpy(out, block + 1, n);
        return n;
    }
    if (length < 3) throwCorruptBlock();

    uint32_t control = (uint32_t(block[1]) << 8) | block[2];
    unsigned bitsLeft = kItemsPerGroup;
    size_t ip = 3;
    size_t op = 0;
    while (ip < length) {
        // Reached only while bytes remain, so a block may end right after a full group; unused
        // bits of the last control word are never looked at.
        if (bitsLeft == 0) {
            if (length - ip < 2) throwCorruptBlock();
            control = (uint32_t(block[ip]) << 8) | block[ip + 1];
            ip += 2;
            bitsLeft = kItemsPerGroup;
            continue;
        }
        const bool item = (control & 0x8000) != 0;
        control <<= 1;
        --bitsLeft;
        if (!item) {
            if (op == capacity) throwCorruptBlock();
            out[op++] = block[ip++];
            continue;
        }
        if (length - ip < 2) throwCorruptBlock();
        const size_t distance = (size_t(block[ip]) << 4) | (block[ip + 1] >> 4);
        if (distance == 0) {
            if (length - ip < 4) throwCorruptBlock();
            const size_t count = ((size_t(block[ip + 1]) << 8) | block[ip + 2]) + kMinRun;
            if (count > capacity - op) throwCorruptBlock();
            std::memset(out + op, block[ip + 3], count);
            op += count;
            ip += 4;
        } else {
            const size_t count = (block[ip + 1] & 15) + kMinCopy;
            if (distance > op || count > capacity - op) throwCorruptBlock();
            const uint8_t* from = out + op - distance;
            uint8_t* to = out + op;
            // memcpy requires separate ranges. With distance 2 and count 5 after "ab", the source
            // runs into bytes just written, and the loop yields "ababa".
            if (distance >= count) {
                std::memcpy(to, from, count);
            } else {
                // Overlapping: byte by byte repeats the last `distance` bytes.
                for (size_t i = 0; i < count; ++i) to[i] = from[i];
            }
            op += count;
            ip += 2;
        }
    }
    return op;
}

}  // namespace protocol
