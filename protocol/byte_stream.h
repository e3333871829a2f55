#pragma once
// ByteStream: an owned, growable byte buffer with a read/write position, the
// in-memory stream of messages, datasets and codecs. Integers are read and
// written little-endian unless the name says otherwise. Every read checks the
// bytes that remain and throws StreamReadError instead of reading past the end.
// Growing the buffer leaves the new bytes unset until they are written (no
// zero fill before a writer fills them). Not thread-safe: one thread uses a
// stream at a time.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/default_init_allocator.h"

namespace protocol {

class ByteStream {
  public:
    using Buffer = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

    ByteStream() = default;
    explicit ByteStream(Buffer bytes) : m_data(std::move(bytes)) {}
    explicit ByteStream(const std::vector<uint8_t>& bytes) : m_data(bytes.begin(), bytes.end()) {}
    ByteStream(const uint8_t* data, size_t size) : m_data(data, data + size) {}

    size_t size() const { return m_data.size(); }
    size_t position() const { return m_pos; }
    size_t remaining() const { return m_data.size() - m_pos; }
    // Positions past the end are clamped to the end.
    void seek(size_t pos) { m_pos = pos > m_data.size() ? m_data.size() : pos; }
    void clear();
    void reserve(size_t n) { m_data.reserve(n); }

    const uint8_t* data() const { return m_data.data(); }
    uint8_t* data() { return m_data.data(); }
    const Buffer& bytes() const { return m_data; }
    Buffer& bytes() { return m_data; }
    std::vector<uint8_t> toVector() const { return {m_data.begin(), m_data.end()}; }
    std::string_view view() const {
        return {reinterpret_cast<const char*>(m_data.data()), m_data.size()};
    }

    // Writing: at the position, overwriting and then growing; the position advances.
    void write(const void* src, size_t n);
    // Room for n bytes at the position, the stream growing when needed (new
    // bytes unset): returns where to write them and moves the position past
    // them. For writers that know their size and fill it in place.
    uint8_t* writeArea(size_t n) {
        if (n > m_data.size() - m_pos) m_data.resize(m_pos + n);
        uint8_t* p = m_data.data() + m_pos;
        m_pos += n;
        return p;
    }
    void write(std::string_view s) { write(s.data(), s.size()); }
    void writeU8(uint8_t v) { write(&v, 1); }
    void writeU16(uint16_t v);
    void writeI32(int32_t v);
    void writeU32(uint32_t v);
    void writeDouble(double v);
    // A 32-bit length followed by the bytes (the string form of dataset images).
    void writeString(std::string_view s);

    // Reading: throws StreamReadError when fewer bytes remain than asked.
    void read(void* dst, size_t n);
    std::string readBytes(size_t n);
    uint8_t readU8();
    uint16_t readU16();
    int32_t readI32();
    uint32_t readU32();
    double readDouble();
    // A 32-bit length and its bytes; a negative length or one past the end throws.
    std::string readString();

  private:
    Buffer m_data;
    size_t m_pos = 0;
};

// Little-endian helpers over raw buffers, for codecs and frames.
static_assert(std::endian::native == std::endian::little, "little-endian host expected");
inline void storeU16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}
inline void storeU32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
inline uint16_t loadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t loadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// memcpy for the short runs of bytes that texts in images mostly are: up to
// 32 bytes without a call, by two overlapping moves inside both ranges.
inline void copyShortBytes(void* dst, const void* src, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    if (n > 16 && n <= 32) {
        uint64_t a[2], b[2];
        std::memcpy(a, s, 16);
        std::memcpy(b, s + n - 16, 16);
        std::memcpy(d, a, 16);
        std::memcpy(d + n - 16, b, 16);
    } else if (n >= 8 && n <= 16) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
    } else if (n > 0 && n < 4) {
        d[0] = s[0];
        d[n / 2] = s[n / 2];
        d[n - 1] = s[n - 1];
    } else if (n > 32) {
        std::memcpy(d, s, n);
    }
}

}  // namespace protocol
