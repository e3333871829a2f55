#pragma once
// ByteStream: an owned, growable byte buffer with a read/write position, the
// in-memory stream of messages, datasets and codecs. Integers are read and
// written little-endian unless the name says otherwise. Every read checks the
// bytes that remain and throws StreamReadError instead of reading past the end.
// Not thread-safe: one thread uses a stream at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

class ByteStream {
  public:
    ByteStream() = default;
    explicit ByteStream(std::vector<uint8_t> bytes) : m_data(std::move(bytes)) {}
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
    const std::vector<uint8_t>& bytes() const { return m_data; }
    std::vector<uint8_t>& bytes() { return m_data; }
    std::string_view view() const {
        return {reinterpret_cast<const char*>(m_data.data()), m_data.size()};
    }

    // Writing: at the position, overwriting and then growing; the position advances.
    void write(const void* src, size_t n);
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
    std::vector<uint8_t> m_data;
    size_t m_pos = 0;
};

// Little-endian helpers over raw buffers, for codecs and frames.
inline void storeU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void storeU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint16_t loadU16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace protocol
