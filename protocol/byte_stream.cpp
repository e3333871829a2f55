/*
 * Moves bytes between the buffer and callers, with one position shared by reads and writes. The
 * typed methods go through write, read or readBytes, so growth and bounds checks live there. To
 * read back what was just written, a caller must seek first.
 */
#include "protocol/byte_stream.h"

#include <bit>
#include <cstring>

#include "protocol/errors.h"

namespace protocol {

void ByteStream::clear() {
    m_data.clear();
    m_pos = 0;
}

void ByteStream::write(const void* src, size_t n) {
    // An empty source may have a null pointer, which memcpy must not be given.
    if (n == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(src);
    if (m_pos == m_data.size()) {
        m_data.insert(m_data.end(), bytes, bytes + n);
    } else {
        // Overwrites first, then grows: 4 bytes written at position 8 of a 10-byte buffer replace
        // bytes 8 and 9 and extend it to 12.
        if (m_pos + n > m_data.size()) m_data.resize(m_pos + n);
        std::memcpy(m_data.data() + m_pos, bytes, n);
    }
    m_pos += n;
}

void ByteStream::writeU16(uint16_t v) {
    uint8_t b[2];
    storeU16(b, v);
    write(b, 2);
}

void ByteStream::writeU32(uint32_t v) {
    uint8_t b[4];
    storeU32(b, v);
    write(b, 4);
}

void ByteStream::writeI32(int32_t v) {
    writeU32(static_cast<uint32_t>(v));
}

void ByteStream::writeDouble(double v) {
    static_assert(std::endian::native == std::endian::little, "little-endian host expected");
    write(&v, sizeof v);
}

void ByteStream::writeString(std::string_view s) {
    writeU32(static_cast<uint32_t>(s.size()));
    write(s);
}

void ByteStream::read(void* dst, size_t n) {
    // Checked before anything moves, so a failed read leaves both the position and dst as they
    // were.
    if (n > remaining()) throw StreamReadError();
    if (n) std::memcpy(dst, m_data.data() + m_pos, n);
    m_pos += n;
}

std::string ByteStream::readBytes(size_t n) {
    if (n > remaining()) throw StreamReadError();
    std::string s(reinterpret_cast<const char*>(m_data.data() + m_pos), n);
    m_pos += n;
    return s;
}

uint8_t ByteStream::readU8() {
    uint8_t v;
    read(&v, 1);
    return v;
}

uint16_t ByteStream::readU16() {
    uint8_t b[2];
    read(b, 2);
    return loadU16(b);
}

uint32_t ByteStream::readU32() {
    uint8_t b[4];
    read(b, 4);
    return loadU32(b);
}

int32_t ByteStream::readI32() {
    return static_cast<int32_t>(readU32());
}

double ByteStream::readDouble() {
    double v;
    read(&v, sizeof v);
    return v;
}

std::string ByteStream::readString() {
    int32_t n = readI32();
    // Tested before the cast, which would turn -1 into a huge size. By now the position is already
    // past the 4 length bytes, and stays there when this throws.
    if (n < 0) throw StreamReadError();
    return readBytes(static_cast<size_t>(n));
}

}  // namespace protocol
