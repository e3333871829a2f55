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

uint64_t SourcedFrame::size() const {
    uint64_t total = bytes.size();
    for (const auto& cut : cuts) total += cut.source->size();
    return total;
}

std::vector<uint8_t> SourcedFrame::materialise() const {
    std::vector<uint8_t> whole;
    whole.reserve(static_cast<size_t>(size()));
    size_t at = 0;
    for (const auto& cut : cuts) {
        whole.insert(whole.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                     bytes.begin() + static_cast<ptrdiff_t>(cut.offset));
        at = cut.offset;
        const size_t length = static_cast<size_t>(cut.source->size());
        const size_t from = whole.size();
        whole.resize(from + length);
        if (length && cut.source->readAt(0, whole.data() + from, length) != length)
            throw SessionSendError("No se pudo leer el contenido de la respuesta");
    }
    whole.insert(whole.end(), bytes.begin() + static_cast<ptrdiff_t>(at), bytes.end());
    return whole;
}

void SessionConnection::sendSourced(std::shared_ptr<const SourcedFrame> frame) {
    send(std::make_shared<const std::vector<uint8_t>>(frame->materialise()));
}

}  // namespace server::core
