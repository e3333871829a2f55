// Raw Inflate of arbitrary bytes under a 1 MiB cap.
#include <cstddef>
#include <cstdint>

#include "protocol/errors.h"
#include "protocol/raw_deflate.h"

using namespace protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteStream out;
    try {
        inflateRaw(data, size, out, 1u << 20);
    } catch (const ProtocolError&) {
        return 0;
    }
    if (out.size() > (1u << 20)) __builtin_trap();
    return 0;
}
