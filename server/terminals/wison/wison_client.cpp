/*
 * Asks a terminal's HTTP bridge for its clock, its event count and its event lists, and asks it to
 * mark events read. A caller names the bridge first, with an address parsed from the row's IP
 * column, and then sends requests; they all go through one private exchange that returns the raw
 * body or leaves a reason in m_lastError. The functions of wison_answer.h decode the text, and the
 * events read are kept until the next read or Connect.
 */
#include "server/terminals/wison/wison_client.h"

#include <httplib.h>

#include <charconv>

#include "server/terminals/wison/wison_answer.h"

namespace server::terminals::wison {

// " bridge:5010 " gives host "bridge" and port 5010, while "bridge" alone keeps kBridgePort.
// "bridge:", "bridge:80x" (parsing stops at the x, short of the end) and "bridge:70000" give
// nothing, and so does ":5010", whose host is empty.
std::optional<BridgeAddress> bridgeAddress(std::string_view ipColumn) {
    while (!ipColumn.empty() && ipColumn.front() == ' ') ipColumn.remove_prefix(1);
    while (!ipColumn.empty() && ipColumn.back() == ' ') ipColumn.remove_suffix(1);
    BridgeAddress address{std::string(ipColumn), kBridgePort};
    const size_t colon = ipColumn.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view port = ipColumn.substr(colon + 1);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
            value == 0 || value > 65535) {
            return std::nullopt;
        }
        address.host = std::string(ipColumn.substr(0, colon));
        address.port = static_cast<uint16_t>(value);
    }
    if (address.host.empty()) return std::nullopt;
    return address;
}

TWison::TWison(BridgeTimeouts timeouts, std::function<bool()> cancelled)
    : m_timeouts(timeouts), m_cancelled(std::move(cancelled)) {}

void TWison::Connect(BridgeAddress address) {
    m_events.clear();
    m_address = std::move(address);
}

std::optional<std::string> TWison::Get(std::string_view verb) {
    m_lastError.clear();
    if (m_cancelled && m_cancelled()) {
        m_lastError = "cancelado";
        return std::nullopt;
    }
    httplib::Client client(m_address.host, m_address.port);
    client.set_connection_timeout(m_timeouts.connect);
    client.set_read_timeout(m_timeouts.read);
    client.set_write_timeout(m_timeouts.read);
    client.set_keep_alive(false);

    const auto deadline = std::chrono::steady_clock::now() + m_timeouts.exchange;
    std::string body;
    const char* abandoned = nullptr;
    const auto result = client.Get("/" + std::string(verb), [&](const char* data, size_t length) {
        // Measured before appending: with kMaxBody at 8388608, a body of 8388600 bytes still takes
        // a piece of 8 but not one of 9.
        if (body.size() + length > kMaxBody) {
            abandoned = "respuesta demasiado larga";
        } else if (std::chrono::steady_clock::now() > deadline) {
            abandoned = "plazo de la respuesta vencido";
        } else if (m_cancelled && m_cancelled()) {
            abandoned = "cancelado";
        } else {
            body.append(data, length);
            return true;
        }
        return false;
    });
    // Tested before the result, because stopping the receiver makes the library report an error
    // too, and the reason noted here is the more exact one.
    if (abandoned) {
        m_lastError = abandoned;
        return std::nullopt;
    }
    if (!result) {
        m_lastError = httplib::to_string(result.error());
        return std::nullopt;
    }
    return body;
}

std::optional<protocol::CivilDateTime> TWison::GetDate() {
    const auto body = Get("GetDate");
    if (!body) return std::nullopt;
    return decodeBridgeClock(*body);
}

std::optional<int64_t> TWison::GetEventCount() {
    const auto body = Get("GetEventCount");
    if (!body) return std::nullopt;
    try {
        return decodeBridgeEventCount(*body);
    } catch (const EBridgeAnswer& e) {
        m_lastError = e.what();
        return std::nullopt;
    }
}

bool TWison::ReadEvents(std::string_view verb) {
    m_events.clear();
    const auto body = Get(verb);
    if (!body) return false;
    // Assigned only once decoding succeeds; if it raises, the list cleared above stays empty.
    m_events = decodeBridgeEvents(*body);
    return true;
}

bool TWison::ReadNewEvents() {
    return ReadEvents("GetEvents");
}

bool TWison::ReadAllEvents() {
    return ReadEvents("GetTotalEvents");
}

bool TWison::MarkRead() {
    const auto body = Get("GeneralLogDataReaded");
    // An answer other than OK leaves m_lastError empty, which lets StoreThenMark tell it from a
    // failed exchange.
    return body && decodeBridgeMarked(*body);
}

}  // namespace server::terminals::wison
