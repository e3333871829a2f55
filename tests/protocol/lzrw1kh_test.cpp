/*
 * Checks the block compressor and decompressor against exact byte sequences, round trips and
 * damaged input, and calls the match lookup directly. compressBlock and decompressBlock wrap the
 * pointer-based calls in vectors trimmed to the returned size, which the tests then compare. A
 * block opens with a flag byte, 0x40 for compressed or 0x80 for stored. Compressed data follows as
 * 16-bit control words, high byte first, whose bits from the top mark the next items as a literal
 * (0) or a copy or run (1). The lookup tests seed a hash table by hand and read back what the call
 * left there.
 */
#include "protocol/lzrw1kh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/errors.h"
#include "tests/protocol/codec_test_data.h"

namespace protocol {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes compressBlock(const Bytes& in) {
    // The compressor is given no capacity, so the buffer must have its full size before the call;
    // the returned length then trims it.
    Bytes out(kLzrw1khBlockBufferSize);
    out.resize(Lzrw1khCompressBlock(in.data(), in.size(), out.data()));
    return out;
}

Bytes decompressBlock(const Bytes& block, size_t capacity = kLzrw1khChunkSize) {
    Bytes out(capacity);
    out.resize(Lzrw1khDecompressBlock(block.data(), block.size(), out.data(), capacity));
    return out;
}

Bytes text(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(Lzrw1khHash, MixesThreeBytes) {
    EXPECT_EQ(lzrw1khHash(0, 0, 0), 0u);
    // ((1 << 4 ^ 2) << 4 ^ 3) = 291; 291 * 40543 = 11798013; >> 4 = 737375; & 4095 = 95
    EXPECT_EQ(lzrw1khHash(1, 2, 3), 95u);
    // The mask with 4095 keeps the result inside a table of 4096 slots, even for the largest input
    // bytes.
    EXPECT_LT(lzrw1khHash(255, 255, 255), 4096u);
}

TEST(Lzrw1khBlock, EncodesTheDocumentedForms) {
    struct Case {
        const char* name;
        Bytes input;
        Bytes block;
    };
    // A copy packs a 12-bit distance and the length minus 3 into two bytes: 0x00 0x63 is distance
    // 6, length 3 + 3 = 6. Distance 0 marks a run instead, with the length minus 16 in the next 12
    // bits and the repeated byte last: 0x054 is 84, and 84 + 16 = 100. The largest run here is
    // 0xFEF + 16 = 4095, so 5000 bytes become 4095 and 0x379 + 16 = 905.
    const Case cases[] = {
        {"empty chunk is the stored form", {}, {0x80}},
        {"two bytes cannot shrink", {'a', 'b'}, {0x80, 'a', 'b'}},
        {"100 equal bytes are one run", Bytes(100, 'z'), {0x40, 0x80, 0x00, 0x00, 0x00, 0x54, 'z'}},
        {"six literals and a copy of 6 from 6 back",
         text("abcdefabcdef"),
         {0x40, 0x02, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 0x00, 0x63}},
        {"15 equal bytes: literal, then a copy from 1 back",
         Bytes(15, 'q'),
         {0x40, 0x40, 0x00, 'q', 0x00, 0x1B}},
        {"a run stops at 4095 bytes",
         Bytes(5000, 7),
         {0x40, 0xC0, 0x00, 0x00, 0x0F, 0xEF, 7, 0x00, 0x03, 0x79, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compressBlock(c.input), c.block);
        EXPECT_EQ(decompressBlock(c.block), c.input);
    }
}

TEST(Lzrw1khBlock, SeventeenItemsStartASecondControlWord) {
    // 17 distinct literals: 16 under the first control word, then a new word.
    Bytes in;
    for (int i = 0; i < 17; ++i) in.push_back(static_cast<uint8_t>('A' + i));
    in.insert(in.end(), in.begin(), in.end());  // the copy makes it compress
    const Bytes block = compressBlock(in);
    // The flag takes byte 0 and the first control word bytes 1 and 2, zero because its 16 items
    // are literals. Those fill bytes 3 to 18, which puts the second word at 19 and 'Q' at 21.
    ASSERT_EQ(block[0], 0x40);
    EXPECT_EQ(block[1], 0x00);
    EXPECT_EQ(block[2], 0x00);
    // after 16 literals: the second control word, literal 'Q', then copies
    EXPECT_EQ(block[3 + 16], 0x40);
    EXPECT_EQ(block[3 + 16 + 2], 'Q');
    EXPECT_EQ(decompressBlock(block), in);
}

TEST(Lzrw1khBlock, IncompressibleChunkIsStored) {
    const Bytes in = testdata::randomBytes(kLzrw1khChunkSize, 7);
    const Bytes block = compressBlock(in);
    ASSERT_EQ(block.size(), in.size() + 1);
    EXPECT_EQ(block[0], 0x80);
    EXPECT_EQ(decompressBlock(block), in);
}

TEST(Lzrw1khBlock, RoundTripsAndNeverGrowsByMoreThanOneByte) {
    struct Case {
        const char* name;
        Bytes input;
    };
    Bytes runs;
    // 4095 is the longest run one item holds and 16 the shortest, so 4096 and 4111 leave
    // remainders of 1 and 16. Neighbouring runs get different byte values after the cast (4095
    // gives 0xFF, 4096 gives 0), which keeps them from merging.
    for (size_t n : {4095u, 4096u, 4111u, 16u, 15u, 17u, 1u})
        runs.insert(runs.end(), n, uint8_t(n));
    Bytes halfRandom = testdata::randomBytes(kLzrw1khChunkSize, 3);
    for (size_t i = 0; i < halfRandom.size(); i += 2) halfRandom[i] = 0;
    const Case cases[] = {
        {"one byte", {0x42}},
        {"three bytes", {1, 2, 3}},
        {"runs around the limits", runs},
        {"full chunk of text", testdata::mixedText(kLzrw1khChunkSize, 1)},
        {"short text", testdata::mixedText(1000, 2)},
        {"half random", halfRandom},
        {"full chunk of one byte", Bytes(kLzrw1khChunkSize, 0xFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes block = compressBlock(c.input);
        EXPECT_LE(block.size(), c.input.size() + 1);
        EXPECT_EQ(decompressBlock(block), c.input);
    }
}

TEST(Lzrw1khLookupMatch, ReachesAtMost4095BytesBack) {
    const Bytes pattern = {'x', 'y', 'z', 'w'};
    const uint32_t h = lzrw1khHash('x', 'y', 'z');
    struct Case {
        size_t distance;
        size_t length;
    };
    for (const Case c : {Case{4095, 4}, Case{4096, 0}}) {
        SCOPED_TRACE(c.distance);
        // Four bytes follow the second pattern's start, so a match there can be 4 long and no
        // longer.
        Bytes in = testdata::randomBytes(c.distance + 4, 11);
        std::copy(pattern.begin(), pattern.end(), in.begin());
        std::copy(pattern.begin(), pattern.end(), in.begin() + c.distance);
        Lzrw1khHashTable table;
        table.fill(kLzrw1khEmptySlot);
        // Slot h names position 0 as the candidate. A distance of 4095 still fits the 12 bits of a
        // copy, while 4096 does not and must give length 0.
        table[h] = 0;
        const Lzrw1khMatch match = Lzrw1khLookupMatch(table, in.data(), in.size(), c.distance);
        EXPECT_EQ(match.length, c.length);
        if (c.length) {
            EXPECT_EQ(match.position, 0u);
        }
        // The slot takes the current position even when the candidate was refused, so later
        // lookups find the nearer one.
        EXPECT_EQ(table[h], c.distance);
    }
}

TEST(Lzrw1khLookupMatch, LengthIsCappedBy18AndByTheChunkEnd) {
    Bytes in;
    for (int i = 0; i < 25; ++i) in.push_back(static_cast<uint8_t>(i + 1));
    in.insert(in.end(), in.begin(), in.end());  // 50 bytes, the second half repeats
    const uint32_t h = lzrw1khHash(1, 2, 3);
    Lzrw1khHashTable table;
    table.fill(kLzrw1khEmptySlot);
    table[h] = 0;
    EXPECT_EQ(Lzrw1khLookupMatch(table, in.data(), in.size(), 25).length, 18u);
    // The previous lookup left 25 in this slot; without the reset the next call would find its own
    // position as the candidate.
    table[h] = 0;
    EXPECT_EQ(Lzrw1khLookupMatch(table, in.data(), 29, 25).length, 4u);
    table[h] = 0;
    EXPECT_EQ(Lzrw1khLookupMatch(table, in.data(), 27, 25).length, 0u);  // only 2 bytes left
}

TEST(Lzrw1khLookupMatch, BytesPastTheChunkHashAsZero) {
    const Bytes in = {'a', 'b', 0, 'k', 'a', 'b'};
    Lzrw1khHashTable table;
    table.fill(kLzrw1khEmptySlot);
    const uint32_t h = lzrw1khHash('a', 'b', 0);
    table[h] = 0;
    // The candidate at 0 is found through the padded hash, but only 2 bytes remain.
    EXPECT_EQ(Lzrw1khLookupMatch(table, in.data(), in.size(), 4).length, 0u);
    EXPECT_EQ(table[h], 4u);
    const uint32_t h1 = lzrw1khHash('b', 0, 0);
    // The call matters here for its table update alone: at position 5 just 'b' is left, and both
    // missing bytes hash as zero.
    Lzrw1khLookupMatch(table, in.data(), in.size(), 5);
    EXPECT_EQ(table[h1], 5u);
}

TEST(Lzrw1khDecompressBlock, AcceptsShortAndEmptyForms) {
    struct Case {
        const char* name;
        Bytes block;
        Bytes output;
    };
    // Copies may overlap their own output, so they must go byte by byte: 0x00 0x1F is distance 1,
    // length 15 + 3 = 18, turning one 'a' into 19.
    const Case cases[] = {
        {"no bytes", {}, {}},
        {"one byte", {0x40}, {}},
        {"stored flag only", {0x80}, {}},
        {"stored bytes", {0x80, 1, 2, 3}, {1, 2, 3}},
        {"control word and no items", {0x40, 0x00, 0x00}, {}},
        {"overlapping copy repeats the last byte",
         {0x40, 0x40, 0x00, 'a', 0x00, 0x1F},
         Bytes(19, 'a')},
        {"overlapping copy of two bytes",
         {0x40, 0x20, 0x00, 'a', 'b', 0x00, 0x22},
         text("abababa")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decompressBlock(c.block), c.output);
    }
}

TEST(Lzrw1khDecompressBlock, RejectsCorruptBlocks) {
    struct Case {
        const char* name;
        Bytes block;
        size_t capacity;
    };
    // 0xFF80 sets the top nine bits, one for each of nine runs of 4095 bytes, 36855 in total.
    Bytes tooLong = {0x40, 0xFF, 0x80};
    for (int i = 0; i < 9; ++i) tooLong.insert(tooLong.end(), {0x00, 0x0F, 0xEF, 'r'});
    // Sixteen literals use up the first control word, so the single byte after them is half of the
    // next one.
    Bytes cutControl = {0x40, 0x00, 0x00};
    cutControl.insert(cutControl.end(), 16, 'l');
    cutControl.push_back(0x00);
    const Case cases[] = {
        {"copy before the block's start", {0x40, 0x80, 0x00, 0x00, 0x13}, kLzrw1khChunkSize},
        {"copy reaching one byte too far back",
         {0x40, 0x20, 0x00, 'a', 'b', 0x00, 0x30},
         kLzrw1khChunkSize},
        {"nine maximal runs exceed one chunk", tooLong, kLzrw1khChunkSize},
        {"run larger than the capacity", {0x40, 0x80, 0x00, 0x00, 0x0F, 0xEF, 'r'}, 100},
        {"literal past the capacity", {0x40, 0x00, 0x00, 'a', 'b'}, 1},
        {"stored bytes past the capacity", {0x80, 1, 2, 3}, 2},
        {"copy cut by the block's end", {0x40, 0x80, 0x00, 0x10}, kLzrw1khChunkSize},
        {"run cut by the block's end", {0x40, 0x80, 0x00, 0x00, 0x00, 0x54}, kLzrw1khChunkSize},
        {"control word cut by the block's end", cutControl, kLzrw1khChunkSize},
        {"compressed flag without a full control word", {0x40, 0x00}, kLzrw1khChunkSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 64 extra bytes keep a known value, so a write past the capacity shows up instead of
        // going unnoticed.
        Bytes out(c.capacity + 64, 0xEE);
        EXPECT_THROW(Lzrw1khDecompressBlock(c.block.data(), c.block.size(), out.data(), c.capacity),
                     ELzrw1Exception);
        // nothing written past the capacity
        for (size_t i = c.capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << i;
    }
}

}  // namespace
}  // namespace protocol
