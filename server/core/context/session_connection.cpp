#include "server/core/context/session_connection.h"

namespace server::core {

std::string peerAddressOf(std::string_view peerText) {
    if (!peerText.empty() && peerText.front() == '[') {
        const size_t close = peerText.find(']');
        if (close != std::string_view::npos) return std::string(peerText.substr(1, close - 1));
    }
    const size_t colon = peerText.rfind(':');
    if (colon != std::string_view::npos && peerText.find(':') == colon) {
        return std::string(peerText.substr(0, colon));
    }
    return std::string(peerText);
}

}  // namespace server::core
