#include "protocol/raw_deflate.h"

#include <zlib.h>

#include <climits>
#include <string>

#include "protocol/errors.h"

namespace protocol {
namespace {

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
    std::vector<uint8_t>& buf = output.bytes();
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

void inflateRaw(const uint8_t* data, size_t size, ByteStream& output, size_t maxOutput) {
    z_stream z{};
    int rc = inflateInit2(&z, -15);
    if (rc != Z_OK) throw DeflateError(zlibText(z, rc));

    const size_t start = output.position();
    std::vector<uint8_t>& buf = output.bytes();
    size_t produced = 0;
    size_t inLeft = size;
    z.next_in = const_cast<Bytef*>(data);
    size_t step = size * 4 < 65536 ? 65536 : size * 4;
    for (;;) {
        if (buf.size() < start + produced + 1) {
            size_t want = start + produced + step;
            if (want - start > maxOutput + 1) want = start + maxOutput + 1;
            buf.resize(want);
            step *= 2;
        }
        const uInt inChunk = static_cast<uInt>(inLeft > UINT_MAX ? UINT_MAX : inLeft);
        z.avail_in = inChunk;
        z.next_out = buf.data() + start + produced;
        const size_t room = buf.size() - start - produced;
        z.avail_out = static_cast<uInt>(room > UINT_MAX ? UINT_MAX : room);
        const uInt outBefore = z.avail_out;
        rc = inflate(&z, Z_NO_FLUSH);
        produced += outBefore - z.avail_out;
        inLeft -= inChunk - z.avail_in;
        if (produced > maxOutput) {
            inflateEnd(&z);
            buf.resize(start);
            throw DeflateError("Deflate: el contenido descomprimido excede el l\xEDmite");
        }
        if (rc == Z_STREAM_END) break;
        const bool stalled = rc == Z_BUF_ERROR && z.avail_out != 0;
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || stalled || (inLeft == 0 && z.avail_out != 0)) {
            std::string text = rc == Z_OK || rc == Z_BUF_ERROR ? "Deflate: flujo truncado"
                                                               : zlibText(z, rc);
            inflateEnd(&z);
            buf.resize(start);
            throw DeflateError(text);
        }
    }
    inflateEnd(&z);
    buf.resize(start + produced);
    output.seek(start + produced);
}

}  // namespace protocol
