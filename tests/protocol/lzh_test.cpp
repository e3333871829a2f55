/*
 * Tests the LZH coder from the bottom up: the adaptive Huffman model, the fixed code for match
 * positions, then whole streams through TLZH. Encoder and decoder each own a model and update it
 * symbol by symbol, so a round trip works only while both trees change in the same way. The
 * decompressor is told the original size by its caller, and several tests give it a wrong size or
 * damaged bits. Errors are compared by their exact text, since both kinds share one exception
 * type.
 */
#include "protocol/lzh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "protocol/errors.h"
#include "protocol/lzh_huffman.h"
#include "tests/protocol/codec_test_data.h"

namespace protocol {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes compress(const Bytes& in) {
    Bytes out;
    TLZH lzh;
    EXPECT_EQ(lzh.CompressStream(in.data(), in.size(), out), in.size());
    return out;
}

Bytes decompress(const Bytes& bits, size_t size, size_t* used = nullptr) {
    // DecompressStream writes through a bare pointer, so the buffer must have its full size
    // beforehand.
    Bytes out(size);
    TLZH lzh;
    const size_t n = lzh.DecompressStream(size, bits.data(), bits.size(), out.data());
    // Reports how many input bytes were read, for callers that ask; a stream may be decoded
    // without using all of it.
    if (used) *used = n;
    return out;
}

// Returns the message so that a test can tell a read error from a size mismatch. Exceptions of
// other types pass through and fail the test.
std::string exceptionText(const Bytes& bits, size_t size) {
    try {
        decompress(bits, size);
    } catch (const ELzrw1Exception& e) {
        return e.what();
    }
    return "no exception";
}

constexpr const char* kReadError = "Lzrw1 : Error reading from input stream !";
constexpr const char* kSizeMismatch =
    "Lzrw1 (LZH decompression) : Original and compressed sizes do not match !";

TEST(LzhHuffman, InitialTreeHas198EightBitAnd116NineBitCodes) {
    LzhHuffman model;
    int eight = 0, nine = 0;
    for (unsigned s = 0; s < LzhHuffman::kSymbols; ++s) {
        const unsigned len = model.codeLength(s);
        if (len == 8) ++eight;
        if (len == 9) ++nine;
    }
    // The two groups add up to the 314 symbols and fill the code space exactly: 198/256 + 116/512
    // = 1. Symbol 314 is the first one out of range and reports length 0.
    EXPECT_EQ(eight, 198);
    EXPECT_EQ(nine, 116);
    EXPECT_EQ(model.codeLength(0x41), 9u);
    EXPECT_EQ(model.codeLength(313), 8u);
    EXPECT_EQ(model.codeLength(314), 0u);
}

TEST(LzhHuffman, CodesLongerThan16BitsKeepEveryBit) {
    // Nine symbols with counts growing so that each chain node is the sum of
    // the two before it: the 305 unused leaves end up 17 and 18 levels deep.
    const int counts[] = {314, 314, 621, 936, 1558, 2495, 4054, 6550, 10605};
    std::vector<unsigned> symbols;
    for (int k = 0; k < 9; ++k) symbols.insert(symbols.end(), counts[k], 300u + k);
    std::mt19937 rng(1);
    std::shuffle(symbols.begin(), symbols.end(), rng);
    // Then every symbol once, the rare ones included.
    for (unsigned s = 0; s < LzhHuffman::kSymbols; ++s) symbols.push_back(s);

    Bytes bits;
    LzhBitWriter writer(bits);
    LzhHuffman encoder;
    size_t totalBits = 0;
    unsigned longest = 0;
    for (unsigned s : symbols) {
        // The length must be read before encode, because encoding updates the tree and can change
        // the length of this very symbol.
        const unsigned len = encoder.codeLength(s);
        totalBits += len;
        longest = std::max(longest, len);
        encoder.encode(writer, s);
    }
    writer.flush();
    EXPECT_GE(longest, 17u);
    // The bits are rounded up to whole bytes, so 9 bits take 2 bytes. Codes cut to 16 bits would
    // make the output shorter than this sum.
    EXPECT_EQ(bits.size(), (totalBits + 7) / 8);

    LzhBitReader reader(bits.data(), bits.size());
    LzhHuffman decoder;
    for (size_t i = 0; i < symbols.size(); ++i) {
        // ASSERT stops at the first wrong symbol, since from there on the decoder's tree no longer
        // matches the encoder's.
        ASSERT_EQ(decoder.decode(reader), symbols[i]) << "symbol #" << i;
    }
}

TEST(LzhHuffman, RebuildKeepsEncoderAndDecoderInStep) {
    // More than 0x8000 updates force several rebuilds of the tree.
    std::mt19937 rng(3);
    // Small numbers come up far more often than large ones, which gives the tree an uneven shape.
    // The cap of 313 below keeps rare large draws within the valid symbols.
    std::geometric_distribution<unsigned> skew(0.05);
    std::vector<unsigned> symbols(200000);
    for (auto& s : symbols) s = std::min(skew(rng), 313u);
    Bytes bits;
    LzhBitWriter writer(bits);
    LzhHuffman encoder;
    for (unsigned s : symbols) encoder.encode(writer, s);
    writer.flush();
    LzhBitReader reader(bits.data(), bits.size());
    LzhHuffman decoder;
    for (size_t i = 0; i < symbols.size(); ++i) ASSERT_EQ(decoder.decode(reader), symbols[i]) << i;
}

TEST(LzhPositionCode, TableFollowsTheCodeLengths) {
    struct Case {
        unsigned upper;
        uint8_t code;
        uint8_t length;
    };
    // Codes are aligned to the top of the byte, so a code of length n covers 2^(8-n) byte values.
    // Length 3 covers 32, which puts the next code at 0x20; length 4 covers 16, giving 0x30, 0x40
    // and 0x50; length 5 then goes on in steps of 8 to 0x58.
    const Case cases[] = {{0, 0x00, 3},  {1, 0x20, 4},  {2, 0x30, 4},  {3, 0x40, 4},  {4, 0x50, 5},
                          {5, 0x58, 5},  {11, 0x88, 5}, {12, 0x90, 6}, {23, 0xBC, 6}, {24, 0xC0, 7},
                          {47, 0xEE, 7}, {48, 0xF0, 8}, {63, 0xFF, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upper);
        EXPECT_EQ(lzhPositionCode(c.upper), c.code);
        EXPECT_EQ(lzhPositionCodeLength(c.upper), c.length);
    }
    // Every position survives the code.
    Bytes bits;
    LzhBitWriter writer(bits);
    for (unsigned p = 0; p < 4096; ++p) lzhEncodePosition(writer, p);
    writer.flush();
    LzhBitReader reader(bits.data(), bits.size());
    for (unsigned p = 0; p < 4096; ++p) ASSERT_EQ(lzhDecodePosition(reader), p);
}

TEST(Lzh, SingleByteIsTheLiteralCode111001101) {
    // The nine bits 111001101 are filled up with zeros to 11100110 10000000, which is 0xE6 0x80.
    EXPECT_EQ(compress({0x41}), (Bytes{0xE6, 0x80}));
    size_t used = 0;
    EXPECT_EQ(decompress({0xE6, 0x80}, 1, &used), Bytes{0x41});
    EXPECT_EQ(used, 2u);
}

TEST(Lzh, EmptyInputStillHoldsOneLiteral) {
    const Bytes bits = compress({});
    EXPECT_EQ(bits.size(), 2u);  // one 9-bit literal
    // The start value 99 shows that the call really reports 0: with size 0 the literal in the
    // stream is left unread.
    size_t used = 99;
    EXPECT_TRUE(decompress(bits, 0, &used).empty());
    EXPECT_EQ(used, 0u);
}

TEST(Lzh, LeadingSpacesMatchTheInitialBuffer) {
    // 60 spaces: one match of 60 (8-bit code) at position 0 (3 + 6 bits).
    const Bytes spaces(60, ' ');
    const Bytes bits = compress(spaces);
    // 8 + 3 + 6 = 17 bits, which take 3 bytes.
    EXPECT_EQ(bits.size(), 3u);
    EXPECT_EQ(decompress(bits, spaces.size()), spaces);

    const std::string s = "          Alta de Empleado";
    const Bytes textIn(s.begin(), s.end());
    Bytes xs = textIn;
    std::fill(xs.begin(), xs.begin() + 10, 'x');
    // Both inputs end alike, so the difference comes from the first ten bytes: spaces can be
    // matched at once, while the first x has nothing to match.
    EXPECT_LT(compress(textIn).size(), compress(xs).size());
    EXPECT_EQ(decompress(compress(textIn), textIn.size()), textIn);
}

TEST(Lzh, RoundTrips) {
    struct Case {
        const char* name;
        Bytes input;
    };
    Bytes runs(100000, 'a');
    // A 'b' at every 997th byte breaks the runs, so matches also have to stop and start again.
    for (size_t i = 0; i < runs.size(); i += 997) runs[i] = 'b';
    const Case cases[] = {
        {"one byte", {0}},
        {"two bytes", {0xFF, 0x00}},
        {"59 bytes (shorter than the lookahead)", testdata::mixedText(59, 1)},
        {"61 bytes", testdata::mixedText(61, 2)},
        {"random", testdata::randomBytes(50000, 3)},
        {"long runs", runs},
        {"text over many rebuilds", testdata::mixedText(600000, 4)},
        {"every byte value",
         [] {
             Bytes b;
             // The second and third passes repeat the 256 bytes before them, so the input has both
             // literals and matches.
             for (int r = 0; r < 3; ++r)
                 for (int i = 0; i < 256; ++i) b.push_back(uint8_t(i));
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bits = compress(c.input);
        size_t used = 0;
        EXPECT_EQ(decompress(bits, c.input.size(), &used), c.input);
        EXPECT_EQ(used, bits.size());
    }
}

TEST(Lzh, TruncatedStreamIsAReadError) {
    const Bytes input = testdata::mixedText(5000, 5);
    const Bytes bits = compress(input);
    for (size_t keep : {size_t(0), size_t(1), bits.size() / 2, bits.size() - 1}) {
        SCOPED_TRACE(keep);
        const Bytes cut(bits.begin(), bits.begin() + keep);
        EXPECT_EQ(exceptionText(cut, input.size()), kReadError);
    }
}

TEST(Lzh, SizeBeyondTheStreamIsRefused) {
    const Bytes input = testdata::mixedText(3000, 6);
    const Bytes bits = compress(input);
    const std::string text = exceptionText(bits, input.size() + 1);
    EXPECT_TRUE(text == kReadError || text == kSizeMismatch) << text;
}

TEST(Lzh, CopyPastTheStatedSizeIsASizeMismatch) {
    const Bytes bits = compress(Bytes(60, ' '));  // one copy of 60
    // The copy of 60 must be refused as a whole, not cut to fit, even when it is just one byte too
    // long as with 59.
    EXPECT_EQ(exceptionText(bits, 10), kSizeMismatch);
    EXPECT_EQ(exceptionText(bits, 59), kSizeMismatch);
}

TEST(Lzh, ArbitraryBitsNeverOverrunTheOutput) {
    std::mt19937 rng(9);
    for (int round = 0; round < 200; ++round) {
        const Bytes bits = testdata::randomBytes(1 + rng() % 300, rng());
        const size_t size = rng() % 2000;
        // The 16 extra bytes are a guard zone: decoding may succeed or throw, but it must not
        // change them.
        Bytes out(size + 16, 0xEE);
        TLZH lzh;
        try {
            lzh.DecompressStream(size, bits.data(), bits.size(), out.data());
        } catch (const ELzrw1Exception&) {
        }
        for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
    }
}

TEST(Lzh, CoderObjectCanBeReused) {
    TLZH lzh;
    const Bytes a = testdata::mixedText(10000, 7);
    Bytes first, second;
    lzh.CompressStream(a.data(), a.size(), first);
    // The second run must not see the tree or the text buffer that the first one left, or its bits
    // would differ.
    lzh.CompressStream(a.data(), a.size(), second);
    EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace protocol
