// The "WRZL" (LZRW1/KH) container decoder and coder on arbitrary bytes.
#include "container_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::fuzzContainer(protocol::CompressMode::Fast, "WRZL", fuzz::kMaxOutput, data, size);
}
