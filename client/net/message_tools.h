#pragma once
// What the client adds to the shared message class: the 32-bit text hash,
// the fingerprint of a request (duplicate asynchronous requests) and taking
// a dataset out of a message. Pure functions; any thread.

#include <cstdint>
#include <memory>
#include <string_view>

#include "protocol/client_server_message.h"

namespace client {

// h := 0; per byte b: h := rotl(h, 2) xor b. "A" gives 65, "AB" 326.
uint32_t StringHash(std::string_view text);

// StringHash of the whole request as it would go on the wire (code,
// parameters with their values, streams and datasets), so two requests
// share a fingerprint only when they carry the same content.
uint32_t Fingerprint(const protocol::TClientServerMessage& message);

// Moves dataset `index` out of the message (an empty table stays in its
// place); nullptr when the index is outside the message's datasets. The
// caller owns the result.
std::unique_ptr<protocol::MemTable> DetachDataset(protocol::TClientServerMessage& message,
                                                  int index);

}  // namespace client
