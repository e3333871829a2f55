// Feeds arbitrary bytes to the "WRZL" decoder and round-trips the LZRW1/KH
// coder. The first byte chooses the form: even, the rest is the input as it
// is; odd, "WRZL" is put in front of the rest. Whatever decodes must encode
// and decode back to the same bytes; every refusal must be a ProtocolError.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "protocol/errors.h"
#include "protocol/lzrw1.h"

namespace {

constexpr size_t kMaxOutput = 1 << 20;

void roundTrip(const uint8_t* data, size_t size) {
    protocol::ByteStream plain(data, size);
    protocol::ByteStream packed;
    protocol::Tlzrw1 codec;
    codec.compressMode = protocol::CompressMode::Fast;
    codec.Compress(plain, packed);
    packed.seek(0);
    protocol::ByteStream back;
    protocol::Tlzrw1().Decompress(packed, back, kMaxOutput > size ? kMaxOutput : size);
    if (back.size() != size || (size && std::memcmp(back.data(), data, size) != 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    protocol::ByteStream in;
    if (data[0] & 1) in.write("WRZL");
    in.write(data + 1, size - 1);
    in.seek(0);
    protocol::ByteStream out;
    size_t written = 0;
    try {
        written = protocol::Tlzrw1().Decompress(in, out, kMaxOutput);
    } catch (const protocol::ProtocolError&) {
        if (out.size() != 0 || in.position() != 0) std::abort();
        roundTrip(data + 1, size - 1);
        return 0;
    }
    if (written != out.size() || written > kMaxOutput) std::abort();
    roundTrip(out.data(), out.size());
    return 0;
}
