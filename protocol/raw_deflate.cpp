#include "protocol/raw_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "protocol/errors.h"
#include "protocol/protocol_limits.h"

namespace protocol {
namespace {

// zlib fills one block of this size at a time.
constexpr size_t kInflateBlock = 64 * 1024;

std::string zlibText(const z_stream& z, int rc) {
    return std::string("Deflate: ") + (z.msg ? z.msg : zError(rc));
}

}  // namespace

void deflateRaw(const uint8_t* data, size_t size, ByteStream& output, int level) {
    z_stream z{};
    int rc = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) throw DeflateError(zlibText(z, rc));

    const size_t start = output.position();
    size_t bound = deflateBound(&z, static_cast<uLong>(size));
    ByteStream::Buffer& buf = output.bytes();
    buf.resize(start + bound);
    z.next_in = const_cast<Bytef*>(data);
    z.next_out = buf.data() + start;
    size_t produced = 0;
    size_t inLeft = size;
    for (;;) {
        const uInt inChunk = static_cast<uInt>(inLeft > UINT_MAX ? UINT_MAX : inLeft);
        z.avail_in = inChunk;
        if (buf.size() - start - produced == 0) buf.resize(buf.size() + 65536);
        z.next_out = buf.data() + start + produced;
        const size_t room = buf.size() - start - produced;
        z.avail_out = static_cast<uInt>(room > UINT_MAX ? UINT_MAX : room);
        const uInt outBefore = z.avail_out;
        rc = deflate(&z, inChunk == inLeft ? Z_FINISH : Z_NO_FLUSH);
        produced += outBefore - z.avail_out;
        inLeft -= inChunk - z.avail_in;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            deflateEnd(&z);
            buf.resize(start);
            throw DeflateError(zlibText(z, rc));
        }
    }
    deflateEnd(&z);
    buf.resize(start + produced);
    output.seek(start + produced);
}

namespace {

// Inflates the stream block by block, handing each block to the sink, and
// answers the bytes produced. Throws DeflateError for a corrupt or
// truncated stream and as soon as the result would exceed maxOutput.
template <typename Sink>
size_t inflateBlocks(const uint8_t* data, size_t size, size_t maxOutput, Sink&& sink) {
    struct Inflater {
        z_stream z{};
        Inflater() {
            const int rc = inflateInit2(&z, -15);
            if (rc != Z_OK) throw DeflateError(zlibText(z, rc));
        }
        ~Inflater() { inflateEnd(&z); }
    } inflater;
    z_stream& z = inflater.z;
    std::vector<uint8_t> block(kInflateBlock);
    size_t produced = 0;
    size_t inLeft = size;
    z.next_in = const_cast<Bytef*>(data);
    for (;;) {
        const uInt inChunk = static_cast<uInt>(inLeft > UINT_MAX ? UINT_MAX : inLeft);
        z.avail_in = inChunk;
        z.next_out = block.data();
        z.avail_out = static_cast<uInt>(block.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        const size_t n = block.size() - z.avail_out;
        inLeft -= inChunk - z.avail_in;
        if (n > maxOutput - produced)
            throw DeflateLimitError("Deflate: el contenido descomprimido excede el l\xEDmite");
        sink(block.data(), n);
        produced += n;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) throw DeflateError(zlibText(z, rc));
        // No progress possible, or every byte taken without reaching the end.
        if (rc == Z_BUF_ERROR || (inLeft == 0 && z.avail_out != 0))
            throw DeflateError("Deflate: flujo truncado");
    }
    return produced;
}

}  // namespace

void inflateRaw(const uint8_t* data, size_t size, ByteStream& output, size_t maxOutput) {
    // The stream says nothing of its size: inflate a block at a time and let
    // the output grow with what is produced, from a reservation of a small
    // multiple of the input.
    const size_t start = output.position();
    const size_t sizeBefore = output.size();
    try {
        output.reserve(
            start + std::min({maxOutput, kUpfrontOutputBytes, std::max(size * 4, kInflateBlock)}));
        inflateBlocks(data, size, maxOutput,
                      [&](const uint8_t* bytes, size_t n) { output.write(bytes, n); });
    } catch (...) {
        if (output.size() > sizeBefore) output.bytes().resize(sizeBefore);
        output.seek(start);
        throw;
    }
}

size_t inflatedSize(const uint8_t* data, size_t size, size_t maxOutput) {
    return inflateBlocks(data, size, maxOutput, [](const uint8_t*, size_t) {});
}

size_t inflatePrefix(const uint8_t* data, size_t size, uint8_t* out, size_t outSize) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return 0;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT_MAX));
    z.next_out = out;
    z.avail_out = static_cast<uInt>(std::min<size_t>(outSize, UINT_MAX));
    // A cut stream stops where its bytes end; whatever came out is kept.
    inflate(&z, Z_SYNC_FLUSH);
    const size_t produced = static_cast<size_t>(z.next_out - out);
    inflateEnd(&z);
    return produced;
}

size_t inflateInPieces(const uint8_t* data, size_t size, size_t maxOutput,
                       const std::function<bool(const uint8_t* piece, size_t n)>& take) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return 0;
    struct End {
        z_stream& z;
        ~End() { inflateEnd(&z); }
    } end{z};
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT_MAX));
    uint8_t piece[16384];
    size_t produced = 0;
    while (produced < maxOutput) {
        z.next_out = piece;
        z.avail_out = static_cast<uInt>(std::min(sizeof piece, maxOutput - produced));
        const int result = inflate(&z, Z_SYNC_FLUSH);
        const size_t n = static_cast<size_t>(z.next_out - piece);
        produced += n;
        if (n > 0 && !take(piece, n)) break;
        // The end, an error, or no progress (the bytes ran out).
        if (result != Z_OK || n == 0) break;
    }
    return produced;
}

}  // namespace protocol
