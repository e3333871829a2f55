/*
 * Tests the container around the two compressors: a 4-byte signature and a 32-bit size, followed
 * by length-prefixed blocks for "WRZL" or by one LZH bit stream for "!HZL". The helpers run Tlzrw1
 * over ByteStreams and compare the returned counts with what was written, and failure turns an
 * exception into its text. Damaged containers are built by hand, cut short, or given another size
 * field. Further tests cover stream positions, the state after a failure, and use from several
 * threads.
 */
#include "protocol/lzrw1.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "protocol/errors.h"
#include "protocol/lzrw1kh.h"
#include "tests/protocol/codec_test_data.h"

namespace protocol {
namespace {

using Bytes = std::vector<uint8_t>;

// The output limit for tests that aren't about the limit; it is well above their largest input of
// about 3.3 MB.
constexpr size_t kCap = 64 * 1024 * 1024;
constexpr const char* kReadError = "Lzrw1 : Error reading from input stream !";
constexpr const char* kNoHeader = "Lzrw1 decompression : input stream contains no valid header !";
// The two mismatch texts name the decoder, so a test also sees which of the two refused the data.
constexpr const char* kFastMismatch =
    "Lzrw1 (decompression LZRW1/KH) : Original and compressed sizes do not match !";
constexpr const char* kGoodMismatch =
    "Lzrw1 (LZH decompression) : Original and compressed sizes do not match !";

Bytes compress(const Bytes& input, CompressMode mode) {
    ByteStream in(input);
    ByteStream out;
    Tlzrw1 codec;
    codec.compressMode = mode;
    const size_t written = codec.Compress(in, out);
    // The count includes the header, and it equals the stream size only because out starts empty.
    EXPECT_EQ(written, out.size());
    return out.toVector();
}

Bytes decompress(const Bytes& container, size_t maxOutput = kCap) {
    ByteStream in(container);
    ByteStream out;
    Tlzrw1 codec;
    const size_t written = codec.Decompress(in, out, maxOutput);
    EXPECT_EQ(written, out.size());
    // Everything read, except the literal that an empty LZH stream still
    // holds and that a decoder told size 0 never reads.
    if (written != 0) {
        EXPECT_EQ(in.remaining(), 0u);
    }
    return out.toVector();
}

// Goes through decompress, so if a damaged container is accepted, the checks there run too and the
// result is "no exception".
std::string failure(const Bytes& container, size_t maxOutput = kCap) {
    try {
        decompress(container, maxOutput);
    } catch (const ELzrw1Exception& e) {
        return e.what();
    }
    return "no exception";
}

// Takes the first four characters without the terminator, so the signature must have at least
// four. The size is signed because the tests also need negative ones.
Bytes header(const char* signature, int32_t size) {
    Bytes b(signature, signature + 4);
    b.resize(8);
    storeU32(b.data() + 4, static_cast<uint32_t>(size));
    return b;
}

// The first argument is a copy that becomes the result, so the caller's bytes stay unchanged.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Lzrw1Fast, ContainerLayouts) {
    struct Case {
        const char* name;
        Bytes input;
        Bytes container;
    };
    // A block starts with its length, low byte first, which counts the flag byte and the data but
    // not itself. Flag 0x80 marks stored data, so three bytes give length 4. Flag 0x40 marks
    // compressed data. There the top bit of the next two bytes, 0x80 0x00, marks the first item as
    // a run or copy. The item 0x00 0x00 0x54 'k' is a run of 'k' with length 0x54 + 16 = 84 + 16 =
    // 100.
    const Case cases[] = {
        {"empty input: one stored block of length 1",
         {},
         concat(header("WRZL", 0), {0x01, 0x00, 0x80})},
        {"100 equal bytes: one 7-byte block", Bytes(100, 'k'),
         concat(header("WRZL", 100), {0x07, 0x00, 0x40, 0x80, 0x00, 0x00, 0x00, 0x54, 'k'})},
        {"three bytes are stored",
         {1, 2, 3},
         concat(header("WRZL", 3), {0x04, 0x00, 0x80, 1, 2, 3})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compress(c.input, CompressMode::Fast), c.container);
        EXPECT_EQ(decompress(c.container), c.input);
    }
}

// Splits a "WRZL" container into its blocks.
std::vector<Bytes> blocksOf(const Bytes& container) {
    std::vector<Bytes> blocks;
    // Blocks begin after the 8-byte header.
    size_t at = 8;
    while (at < container.size()) {
        // The length leaves out its own two bytes, so the data starts at at + 2 and the next block
        // at at + 2 + len. The container must be complete, as compress returns it.
        const size_t len = loadU16(container.data() + at);
        blocks.emplace_back(container.begin() + at + 2, container.begin() + at + 2 + len);
        at += 2 + len;
    }
    return blocks;
}

TEST(Lzrw1Fast, InputOfWholeChunksEndsWithTheEmptyBlock) {
    const Bytes input = testdata::mixedText(2 * kLzrw1khChunkSize, 1);
    const auto blocks = blocksOf(compress(input, CompressMode::Fast));
    // Two full chunks give two data blocks and then a block with nothing but the flag, the same
    // one that empty input gets.
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[2], Bytes{0x80});

    const Bytes one(kLzrw1khChunkSize, 'z');
    const auto two = blocksOf(compress(one, CompressMode::Fast));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], Bytes{0x80});
    EXPECT_EQ(decompress(compress(one, CompressMode::Fast)), one);
}

TEST(Lzrw1Fast, IncompressibleInputIsStored) {
    const Bytes input = testdata::randomBytes(50000, 2);
    const Bytes container = compress(input, CompressMode::Fast);
    const auto blocks = blocksOf(container);
    ASSERT_EQ(blocks.size(), 2u);
    // A stored block is one flag byte longer than its data. 50000 bytes are more than one chunk
    // and less than two, so the second block holds the rest.
    EXPECT_EQ(blocks[0].size(), kLzrw1khChunkSize + 1);
    EXPECT_EQ(blocks[1].size(), 50000 - kLzrw1khChunkSize + 1);
    EXPECT_EQ(blocks[0][0], 0x80);
    EXPECT_EQ(decompress(container), input);
}

TEST(Lzrw1Good, ContainerLayouts) {
    // The bits after the header are the 9-bit literal 111001101 filled up to two bytes. Empty
    // input also costs two bytes, which makes 8 + 2 = 10 below.
    EXPECT_EQ(compress({0x41}, CompressMode::Good), concat(header("!HZL", 1), {0xE6, 0x80}));
    const Bytes empty = compress({}, CompressMode::Good);
    EXPECT_EQ(empty.size(), 10u);
    EXPECT_TRUE(decompress(empty).empty());
    EXPECT_EQ(compress({0x41}, CompressMode::Auto), compress({0x41}, CompressMode::Good));
    EXPECT_EQ(Tlzrw1().compressMode, CompressMode::Good);
}

TEST(Lzrw1, RoundTripsInBothModes) {
    struct Case {
        const char* name;
        Bytes input;
    };
    Bytes big = testdata::mixedText(3 * 1024 * 1024 + 123, 3);
    const Bytes noise = testdata::randomBytes(200000, 4);
    // The noise goes into the middle of the text, so one stream has to pass from compressible data
    // to incompressible data and back.
    big.insert(big.begin() + 1000000, noise.begin(), noise.end());
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {0x00}},
        {"text below one chunk", testdata::mixedText(kLzrw1khChunkSize - 1, 5)},
        {"text of one chunk plus one", testdata::mixedText(kLzrw1khChunkSize + 1, 6)},
        {"incompressible", testdata::randomBytes(100000, 7)},
        {"several MB of mixed text and noise", big},
    };
    for (const auto& c : cases) {
        for (CompressMode mode : {CompressMode::Fast, CompressMode::Good}) {
            SCOPED_TRACE(std::string(c.name) + (mode == CompressMode::Fast ? " fast" : " good"));
            const Bytes container = compress(c.input, mode);
            EXPECT_EQ(decompress(container), c.input);
        }
    }
}

TEST(Lzrw1, ReadsAndWritesAtTheStreamPositions) {
    const Bytes a = testdata::mixedText(70000, 8);
    const Bytes b = testdata::mixedText(1000, 9);
    // Compress takes the whole input, whatever its position.
    ByteStream input(a);
    input.seek(500);
    ByteStream containers;
    // Six bytes ahead of the first container, so that Compress has to append at the current
    // position rather than start at 0.
    containers.write("prefix");
    Tlzrw1 fast;
    fast.compressMode = CompressMode::Fast;
    fast.Compress(input, containers);
    EXPECT_EQ(input.position(), a.size());
    ByteStream second(b);
    // A new codec starts in Good mode, so the stream now holds one container of each kind, and the
    // decoder has to choose by signature.
    Tlzrw1().Compress(second, containers);

    // Two containers back to back decode one after the other.
    containers.seek(6);
    ByteStream out;
    out.write("head");
    Tlzrw1 codec;
    // The first call must stop exactly at the end of its container, or the second would look for a
    // signature at the wrong byte.
    EXPECT_EQ(codec.Decompress(containers, out, kCap), a.size());
    EXPECT_EQ(codec.Decompress(containers, out, kCap), b.size());
    EXPECT_EQ(containers.remaining(), 0u);
    EXPECT_EQ(out.size(), 4 + a.size() + b.size());
    EXPECT_EQ(out.position(), out.size());
    EXPECT_EQ(Bytes(out.bytes().begin() + 4, out.bytes().begin() + 4 + long(a.size())), a);
    EXPECT_EQ(Bytes(out.bytes().end() - long(b.size()), out.bytes().end()), b);
}

TEST(Lzrw1, CorruptContainersAreRefused) {
    const Bytes text = testdata::mixedText(40000, 10);
    const Bytes fast = compress(text, CompressMode::Fast);
    const Bytes good = compress(text, CompressMode::Good);
    // Works on a copy and changes the size field at offset 4 only, so the compressed data itself
    // stays valid.
    auto withSize = [](Bytes c, int32_t size) {
        storeU32(c.data() + 4, static_cast<uint32_t>(size));
        return c;
    };
    auto cut = [](const Bytes& c, size_t n) { return Bytes(c.begin(), c.begin() + long(n)); };
    // The length of the first block lets the table below cut the container in the middle of that
    // block.
    const size_t firstBlock = loadU16(fast.data() + 8);
    // Nine runs of 4095 bytes: 36855 bytes from one block.
    Bytes pastOneChunk = concat(header("WRZL", 40000), {39, 0x00, 0x40, 0xFF, 0x80});
    // 0x0FEF is 4079, and 4079 + 16 = 4095 copies of the byte 1.
    for (int i = 0; i < 9; ++i) pastOneChunk.insert(pastOneChunk.end(), {0, 0x0F, 0xEF, 1});

    struct Case {
        const char* name;
        Bytes container;
        size_t maxOutput;
        const char* text;
    };
    // The expected text follows the kind of damage: a missing or unknown signature is no header, a
    // container that ends too early is a read error, and data that disagrees with its size or its
    // limits is a mismatch named after its decoder. In the case of the copy before the block's
    // start, the copy is the block's first item, so no output exists to copy from. For the cap
    // cases the container is intact and only the limit is one byte too low.
    const Case cases[] = {
        {"no bytes", {}, kCap, kNoHeader},
        {"short signature", {'W', 'R', 'Z'}, kCap, kNoHeader},
        {"bad signature", concat(header("WRZX", 0), {0x01, 0x00, 0x80}), kCap, kNoHeader},
        {"lower-case signature", concat(header("wrzl", 0), {0x01, 0x00, 0x80}), kCap, kNoHeader},
        {"size field cut", cut(fast, 6), kCap, kReadError},
        {"no block after the header", cut(fast, 8), kCap, kReadError},
        {"block length cut", cut(fast, 9), kCap, kReadError},
        {"container cut inside a block", cut(fast, 8 + 2 + firstBlock / 2), kCap, kReadError},
        {"container cut before the last block", cut(fast, fast.size() - 3), kCap, kReadError},
        {"size one more than the data", withSize(fast, int32_t(text.size()) + 1), kCap,
         kFastMismatch},
        {"size one less than the data", withSize(fast, int32_t(text.size()) - 1), kCap,
         kFastMismatch},
        {"negative size", withSize(fast, -1), kCap, kFastMismatch},
        {"size above the cap", fast, text.size() - 1, kFastMismatch},
        {"empty container claiming data", concat(header("WRZL", 5), {0x01, 0x00, 0x80}), kCap,
         kFastMismatch},
        {"block decoding past one chunk", pastOneChunk, kCap, kFastMismatch},
        {"copy before the block's start",
         concat(header("WRZL", 3), {0x05, 0x00, 0x40, 0x80, 0x00, 0x00, 0x13}), kCap,
         kFastMismatch},
        {"LZH size above the cap", good, text.size() - 1, kGoodMismatch},
        {"LZH negative size", withSize(good, -5), kCap, kGoodMismatch},
        {"LZH stream cut in half", cut(good, good.size() / 2), kCap, kReadError},
        {"LZH header only", cut(good, 8), kCap, kReadError},
        {"LZH size field cut", cut(good, 7), kCap, kReadError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(c.container, c.maxOutput), c.text);
    }
    // LZH with a size one more than its bits: a read error or a size mismatch.
    const std::string more = failure(withSize(good, int32_t(text.size()) + 1));
    EXPECT_TRUE(more == kReadError || more == kGoodMismatch) << more;
    // The size may equal the cap.
    EXPECT_EQ(decompress(fast, text.size()), text);
    EXPECT_EQ(decompress(good, text.size()), text);
}

TEST(Lzrw1, FailedDecompressionLeavesTheStreamsAsTheyWere) {
    const Bytes fast = compress(testdata::mixedText(40000, 11), CompressMode::Fast);
    // Only the last five bytes are missing, so the first block still decodes and the error comes
    // after output has been produced. None of that output may reach out, and in must be back at
    // its start.
    ByteStream in(Bytes(fast.begin(), fast.end() - 5));
    ByteStream out;
    out.write("keep");
    Tlzrw1 codec;
    EXPECT_THROW(codec.Decompress(in, out, kCap), ELzrw1Exception);
    EXPECT_EQ(in.position(), 0u);
    EXPECT_EQ(out.view(), "keep");
    EXPECT_EQ(out.position(), 4u);
}

TEST(Lzrw1, ErrorsAreProtocolErrors) {
    ByteStream in(Bytes{'x', 'y', 'z', 'w'});
    ByteStream out;
    Tlzrw1 codec;
    // Catching the base type is enough for callers that don't care which codec failed.
    EXPECT_THROW(codec.Decompress(in, out, kCap), ProtocolError);
}

TEST(Lzrw1, ThreadsCompressAndDecompressAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 6;
    std::vector<Bytes> inputs;
    for (int t = 0; t < kThreads; ++t)
        inputs.push_back(testdata::mixedText(150000 + t * 777, 20 + t));
    // Each thread changes only its own counter, and the counters are read after join, so no lock
    // is needed. The inputs are complete before the first thread starts and are only read from
    // then on.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    // On a slow machine no new round starts after 60 seconds; a round already running is finished,
    // and skipped rounds don't count as failures.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline;
                 ++round) {
                // Even sums use Good and odd sums Fast, so thread 0 starts with Good and thread 1
                // with Fast, and each thread switches mode every round.
                const CompressMode mode = (t + round) % 2 ? CompressMode::Fast : CompressMode::Good;
                // An exception that left the thread function would end the whole program, so it is
                // counted as a failure instead.
                try {
                    ByteStream in(inputs[t]);
                    ByteStream packed;
                    Tlzrw1 codec;
                    codec.compressMode = mode;
                    codec.Compress(in, packed);
                    // Compress leaves the position at the end of what it wrote, and Decompress
                    // reads from the current position.
                    packed.seek(0);
                    ByteStream unpacked;
                    Tlzrw1().Decompress(packed, unpacked, kCap);
                    if (unpacked.toVector() != inputs[t]) ++failures[t];
                } catch (const std::exception&) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace protocol
