// Deserialize of arbitrary bytes: must either fill a message or throw a
// ProtocolError; a message that was read must serialise and read back equal,
// and what peekRequest finds in its bytes is what the message holds.
#include <cstddef>
#include <cstdint>

#include "protocol/client_server_message.h"
#include "protocol/errors.h"
#include "protocol/frame.h"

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
    // Never throws, whatever the bytes.
    const RequestPeek peek = peekRequest(data, size, limits.maxDecompressedBytes);
    try {
        m.Deserialize(in, limits);
    } catch (const ProtocolError&) {
        return 0;
    }
    // A plain body is searched whole: a RequestID it finds is the message's.
    if (size >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0 &&
        peek.requestID != 0 && peek.requestID != m.GetAsInteger("RequestID"))
        __builtin_trap();
    ByteStream out;
    m.Serialize(out, ckNone);
    TClientServerMessage back;
    back.Deserialize(out, limits);
    if (back.Code != m.Code || back.ParamText() != m.ParamText() ||
        back.StreamCount() != m.StreamCount() || back.DatasetCount() != m.DatasetCount())
        __builtin_trap();
    return 0;
}
