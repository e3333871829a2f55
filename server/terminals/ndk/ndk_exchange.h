#pragma once
// One request-reply exchange of the NDK protocols over a terminal link:
// write the frame, then read exactly the expected number of bytes within
// the deadline. Anything short of that is a failed exchange; nothing is
// retried here. Threads: as the link (one thread at a time).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "server/terminals/clock_transport.h"

namespace server::terminals::ndk {

// Waits of the NDK clients; tests shorten them.
struct NdkTimeouts {
    Milliseconds reply{1500};
    // A block of k records is given blockBase + k * blockPerRecord.
    Milliseconds blockBase{20000};
    Milliseconds blockPerRecord{16};
    // The single-request downloads of the NDK-53 and NDK-18.
    Milliseconds download{60000};
};

// True when every byte was written and `replySize` bytes came back in
// time; `reply` then holds them.
bool ndkExchange(ClockTransport& link, std::span<const uint8_t> frame, std::size_t replySize,
                 Milliseconds timeout, std::string& reply);

inline std::span<const uint8_t> asBytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace server::terminals::ndk
