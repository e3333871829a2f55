// The "!HZL" (LZH) container decoder and coder on arbitrary bytes.
#include "container_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The LZH coder is slower; round-trip only what stays small.
    return fuzz::fuzzContainer(protocol::CompressMode::Good, "!HZL", 64 * 1024, data, size);
}
