/*
 * Turns the text of a peer's address into keys that group connections by host and by network, and
 * joins frames whose content partly comes from other sources. The address steps form a chain:
 * peerAddressOf drops the port, peerHostKey reduces the result to one key per host, and
 * peerNetworksOf derives wider networks from that key. A frame with cuts becomes plain bytes
 * before it goes out through send.
 */
#include "server/core/context/session_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <iterator>

namespace server::core {

std::string peerAddressOf(std::string_view peerText) {
    if (!peerText.empty() && peerText.front() == '[') {
        const size_t close = peerText.find(']');
        if (close != std::string_view::npos) return std::string(peerText.substr(1, close - 1));
    }
    const size_t colon = peerText.rfind(':');
    // Only a single colon marks a port. Text with several is taken as an IPv6 address without
    // brackets and returned whole.
    if (colon != std::string_view::npos && peerText.find(':') == colon) {
        return std::string(peerText.substr(0, colon));
    }
    return std::string(peerText);
}

std::string peerHostKey(std::string_view address) {
    const std::string text(address);
    // A scoped address ("fe80::1%eth0") is its address: the zone names the
    // server's own interface, not the host.
    const std::string bare = text.substr(0, text.find('%'));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, bare.c_str(), &v6) != 1) return text;
    // An IPv4 peer seen through an IPv6 socket gets the same key as one that connects over IPv4.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        char v4[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &v6.s6_addr[12], v4, sizeof v4)) return v4;
        return text;
    }
    // The interface half goes: every address of the /64 is one host.
    std::fill(std::begin(v6.s6_addr) + 8, std::end(v6.s6_addr), uint8_t{0});
    char network[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET6, &v6, network, sizeof network)) return text;
    return std::string(network) + "/64";
}

std::pair<std::string, std::string> peerNetworksOf(const std::string& hostKey) {
    in_addr v4{};
    if (::inet_pton(AF_INET, hostKey.c_str(), &v4) == 1) {
        const auto* b = reinterpret_cast<const unsigned char*>(&v4.s_addr);
        const std::string a = std::to_string(b[0]) + "." + std::to_string(b[1]);
        return {a + ".0.0/16", a + "." + std::to_string(b[2]) + ".0/24"};
    }
    const auto slash = hostKey.find('/');
    if (slash == std::string::npos) return {};
    in6_addr v6{};
    if (::inet_pton(AF_INET6, hostKey.substr(0, slash).c_str(), &v6) != 1) return {};
    const auto prefix = [&](int bytes, const char* length) {
        in6_addr cut = v6;
        std::fill(std::begin(cut.s6_addr) + bytes, std::end(cut.s6_addr), uint8_t{0});
        char text[INET6_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET6, &cut, text, sizeof text)) return std::string();
        return std::string(text) + length;
    };
    // Four bytes are 32 bits and six are 48; the wider network comes first, as in the IPv4 case.
    return {prefix(4, "/32"), prefix(6, "/48")};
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
    // Offsets count within bytes, not within the joined frame, and must ascend. With 10 bytes, a
    // cut at 4 and a source of 100, the result is 4 + 100 + 6 = 110 bytes.
    for (const auto& cut : cuts) {
        whole.insert(whole.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                     bytes.begin() + static_cast<ptrdiff_t>(cut.offset));
        at = cut.offset;
        const size_t length = static_cast<size_t>(cut.source->size());
        const size_t from = whole.size();
        whole.resize(from + length);
        // A short read would leave zero bytes inside the frame, so it throws instead; an empty
        // source is not read at all.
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
