// Deserialize of arbitrary bytes: must either fill a message or throw a
// ProtocolError; a message that was read must serialise and read back equal.
#include <cstddef>
#include <cstdint>

#include "protocol/client_server_message.h"
#include "protocol/errors.h"

using namespace protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteStream in(data, size);
    TClientServerMessage m;
    // The same bytes from a session that has not logged in: small caps, no datasets.
    try {
        m.Deserialize(in, ProtocolLimits::beforeLogin(64u << 10));
    } catch (const ProtocolError&) {
    }

    ProtocolLimits limits;
    limits.maxDecompressedBytes = 4u << 20;
    try {
        m.Deserialize(in, limits);
    } catch (const ProtocolError&) {
        return 0;
    }
    ByteStream out;
    m.Serialize(out, ckNone);
    TClientServerMessage back;
    back.Deserialize(out, limits);
    if (back.Code != m.Code || back.ParamText() != m.ParamText() ||
        back.StreamCount() != m.StreamCount() || back.DatasetCount() != m.DatasetCount())
        __builtin_trap();
    return 0;
}
