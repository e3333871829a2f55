/*
 * Packs a byte stream into a tagged container and unpacks it again, with two coders behind one
 * interface. A container is an eight-byte header, four signature bytes and the 32-bit size of the
 * original data, followed by the coder's output. In the fast form that output is a series of
 * length-prefixed blocks that decode to 32768 bytes apiece until a shorter one ends the series.
 * Compress and Decompress set up rollback guards before they move a guarded cursor and release
 * them once the work has succeeded. DecompressPrefix reads a plain buffer instead and keeps
 * whatever it could decode.
 */
#include "protocol/lzrw1.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "protocol/errors.h"
#include "protocol/lzh.h"
#include "protocol/lzrw1kh.h"
#include "protocol/protocol_limits.h"

namespace protocol {

namespace {

// Four characters without a terminating zero, so signatures are compared with memcmp over exactly
// four bytes, not as C strings.
constexpr char kFastSignature[4] = {'W', 'R', 'Z', 'L'};
constexpr char kGoodSignature[4] = {'!', 'H', 'Z', 'L'};

constexpr const char* kNoMemory = "Lzrw1 (de)compression : Failed to get memory for I/O buffers !";
constexpr const char* kNoInputSize =
    "Lzrw1 compression : Failed to obtain the size of the input stream !";
constexpr const char* kReadError = "Lzrw1 : Error reading from input stream !";
constexpr const char* kNoHeader = "Lzrw1 decompression : input stream contains no valid header !";
// Same text as the block decoder's exception, so a corrupt block and a wrong total look alike to
// the caller.
constexpr const char* kFastSizeMismatch =
    "Lzrw1 (decompression LZRW1/KH) : Original and compressed sizes do not match !";
constexpr const char* kGoodSizeMismatch =
    "Lzrw1 (LZH decompression) : Original and compressed sizes do not match !";

// Puts a stream back where it was when an operation fails, so that a failed
// call leaves no partial container or partial output behind.
class StreamRollback {
  public:
    explicit StreamRollback(ByteStream& stream)
        : m_stream(stream), m_size(stream.size()), m_position(stream.position()) {}
    // Does its work while an exception unwinds, unless release() came first. An input stream does
    // not grow, so for it just the position is restored.
    ~StreamRollback() {
        if (m_armed) {
            if (m_stream.size() > m_size) m_stream.bytes().resize(m_size);
            m_stream.seek(m_position);
        }
    }
    void release() { m_armed = false; }

  private:
    ByteStream& m_stream;
    size_t m_size;
    size_t m_position;
    bool m_armed = true;
};

void writeHeader(ByteStream& out, const char (&signature)[4], size_t size) {
    uint8_t header[8];
    std::memcpy(header, signature, 4);
    storeU32(header + 4, static_cast<uint32_t>(size));
    out.write(header, sizeof header);
}

void compressFast(const uint8_t* data, size_t size, ByteStream& out) {
    // Worst case: the 8-byte header, then per block a 2-byte length, a flag byte and the raw data.
    // There are size / 32768 + 1 blocks, so 70000 bytes need at most 8 + 70000 + 2 * 3 + 3 =
    // 70017.
    out.reserve(out.position() + 8 + size + size / kLzrw1khChunkSize * 3 + 3);
    writeHeader(out, kFastSignature, size);
    // The two extra bytes in front hold the length, so prefix and block go out in one write.
    std::vector<uint8_t> block(kLzrw1khBlockBufferSize + 2);
    size_t offset = 0;
    for (;;) {
        const size_t n = std::min(kLzrw1khChunkSize, size - offset);
        const size_t length = Lzrw1khCompressBlock(data + offset, n, block.data() + 2);
        storeU16(block.data(), static_cast<uint16_t>(length));
        out.write(block.data(), length + 2);
        offset += n;
        // The first block below full size is the last, and it may be empty: 65536 input bytes give
        // two full blocks and a third that is just the stored flag. The decoder needs that short
        // block to stop.
        if (n < kLzrw1khChunkSize) break;
    }
}

void compressGood(const uint8_t* data, size_t size, ByteStream& out) {
    writeHeader(out, kGoodSignature, size);
    std::vector<uint8_t> bits;
    TLZH lzh;
    lzh.CompressStream(data, size, bits);
    out.write(bits.data(), bits.size());
}

// Reads the blocks of a "WRZL" container, `size` bytes once decoded, and
// writes them at the output's position block by block.
void decompressFast(ByteStream& in, ByteStream& out, size_t size) {
    std::vector<uint8_t> chunk(kLzrw1khChunkSize);
    size_t total = 0;
    for (;;) {
        if (in.remaining() < 2) throw ELzrw1Exception(kReadError);
        const size_t length = in.readU16();
        if (in.remaining() < length) throw ELzrw1Exception(kReadError);
        const uint8_t* block = in.data() + in.position();
        // A block may fill at most one chunk and never pass the stated size.
        const size_t capacity = std::min(kLzrw1khChunkSize, size - total);
        // For 40000 bytes the capacity is 32768, then 7232. A block that would exceed it throws,
        // so total never passes size and size - total cannot wrap.
        const size_t produced = Lzrw1khDecompressBlock(block, length, chunk.data(), capacity);
        in.seek(in.position() + length);
        out.write(chunk.data(), produced);
        total += produced;
        // After a full chunk another block must follow even when total has reached size; it then
        // gets capacity 0 and has to decode to nothing.
        if (produced != kLzrw1khChunkSize) break;
    }
    if (total != size) throw ELzrw1Exception(kFastSizeMismatch);
}

void decompressGood(ByteStream& in, ByteStream& out, size_t size) {
    TLZH lzh;
    const size_t used = lzh.DecompressStream(size, in.data() + in.position(), in.remaining(), out);
    in.seek(in.position() + used);
}

}  // namespace

size_t Tlzrw1::Compress(ByteStream& input, ByteStream& output) {
    const size_t size = input.size();
    // The size field is read back as a signed 32-bit number, so a larger input could not be
    // described.
    if (size > size_t(std::numeric_limits<int32_t>::max())) throw ELzrw1Exception(kNoInputSize);
    StreamRollback rollback(output);
    const size_t start = output.position();
    try {
        // Auto has no branch of its own and is coded like Good.
        if (compressMode == CompressMode::Fast) {
            compressFast(input.data(), size, output);
        } else {
            compressGood(input.data(), size, output);
        }
    } catch (const std::bad_alloc&) {
        throw ELzrw1Exception(kNoMemory);
    }
    // The input is read through data(), so its position first moves here, after success, and needs
    // no rollback guard.
    input.seek(size);
    rollback.release();
    return output.position() - start;
}

size_t Tlzrw1::Decompress(ByteStream& input, ByteStream& output, size_t maxOutput) {
    // Taken before the signature is read, so a refused header is rewound as well.
    StreamRollback inputRollback(input);
    StreamRollback outputRollback(output);

    if (input.remaining() < 4) throw ELzrw1Exception(kNoHeader);
    char signature[4];
    input.read(signature, 4);
    const bool fast = std::memcmp(signature, kFastSignature, 4) == 0;
    if (!fast && std::memcmp(signature, kGoodSignature, 4) != 0) {
        throw ELzrw1Exception(kNoHeader);
    }
    const char* sizeMismatch = fast ? kFastSizeMismatch : kGoodSizeMismatch;
    if (input.remaining() < 4) throw ELzrw1Exception(kReadError);
    const int32_t declared = input.readI32();
    // A size with its top bit set arrives as a negative number and must be refused before the cast
    // to size_t.
    if (declared < 0 || size_t(declared) > maxOutput) throw ELzrw1Exception(sizeMismatch);
    const size_t size = size_t(declared);

    // The declared size is only a claim: the output grows with the bytes the
    // container really holds, from a modest reservation.
    const size_t at = output.position();
    try {
        output.reserve(at + std::min(size, kUpfrontOutputBytes));
        if (fast) {
            decompressFast(input, output, size);
        } else {
            decompressGood(input, output, size);
        }
    } catch (const std::bad_alloc&) {
        throw ELzrw1Exception(kNoMemory);
    }
    inputRollback.release();
    outputRollback.release();
    return size;
}

size_t Tlzrw1::DecompressPrefix(const uint8_t* data, size_t size, uint8_t* out, size_t outSize) {
    if (size < 8 || outSize == 0) return 0;
    const bool fast = std::memcmp(data, kFastSignature, 4) == 0;
    if (!fast && std::memcmp(data, kGoodSignature, 4) != 0) return 0;
    const int32_t declared = static_cast<int32_t>(loadU32(data + 4));
    if (declared <= 0) return 0;
    const size_t want = std::min(size_t(declared), outSize);
    ByteStream produced;
    try {
        if (fast) {
            std::vector<uint8_t> chunk(kLzrw1khChunkSize);
            size_t at = 8;
            // Decodes whole blocks until want is covered: with outSize 100 and 50000 declared
            // bytes, one block yields 32768 bytes and the final copy takes 100. Each advance of at
            // is checked first, so size - at cannot wrap.
            while (produced.size() < want && size - at >= 2) {
                const size_t length = loadU16(data + at);
                at += 2;
                if (size - at < length) break;
                const size_t capacity =
                    std::min(kLzrw1khChunkSize, size_t(declared) - produced.size());
                const size_t got =
                    Lzrw1khDecompressBlock(data + at, length, chunk.data(), capacity);
                at += length;
                // Reached after the whole block has decoded; a block that throws midway adds
                // nothing to the result.
                produced.write(chunk.data(), got);
                if (got != kLzrw1khChunkSize) break;
            }
        } else {
            TLZH lzh;
            lzh.DecompressStream(want, data + 8, size - 8, produced);
        }
    } catch (...) {
        // What was decoded before the fault is still the container's start.
    }
    const size_t n = std::min(produced.size(), want);
    if (n) std::memcpy(out, produced.data(), n);
    return n;
}

}  // namespace protocol
