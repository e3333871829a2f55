/*
 * Runs one NDK request and its reply as a single step; clearing the reply first leaves it empty
 * when the send fails.
 */
#include "server/terminals/ndk/ndk_exchange.h"

#include <string_view>

namespace server::terminals::ndk {

bool ndkExchange(ClockTransport& link, std::span<const uint8_t> frame, std::size_t replySize,
                 Milliseconds timeout, std::string& reply) {
    reply.clear();
    const std::string_view bytes(reinterpret_cast<const char*>(frame.data()), frame.size());
    if (!link.send(bytes)) return false;
    // The size is compared as well, so true guarantees exactly replySize bytes.
    return link.receiveCount(replySize, timeout, reply) && reply.size() == replySize;
}

}  // namespace server::terminals::ndk
