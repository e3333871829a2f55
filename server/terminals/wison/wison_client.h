#pragma once
// TWison: the client of one Varnolet USB bridge for one driver operation.
// Every request is a plain HTTP GET of "/<verb>" at the bridge (one
// exchange per request, no connection kept); its answer is decoded by
// wison_answer.h whatever its HTTP status.
//
// Deadlines: the connection, every read and every write have their own
// time-outs, and the body one more from the start of the request, so a
// bridge that answers a byte at a time cannot hold the polling thread
// either; a body larger than kMaxBody is refused before it is kept. A request is not started, and
// one in progress is abandoned, once `cancelled` answers true (the server stops).
//
// Ownership: value type. Threads: the operation's thread (the connection's
// device lock held by the caller).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/date_time.h"
#include "server/terminals/clock_transport.h"
#include "server/terminals/multi_clock_device.h"

namespace server::terminals::wison {

// Where the bridge listens: the terminal row's IP column, "host" or
// "host:port" (port 5006 when not given).
struct BridgeAddress {
    std::string host;
    uint16_t port = 0;
};
// Nothing when the text has no host or its port is not 1..65535.
std::optional<BridgeAddress> bridgeAddress(std::string_view ipColumn);

struct BridgeTimeouts {
    Milliseconds connect{3000};
    Milliseconds read{5000};       // each read, and each write
    Milliseconds exchange{20000};  // from the request to the answer's last byte
};

class TWison {
  public:
    static constexpr size_t kMaxBody = 8u << 20;

    explicit TWison(BridgeTimeouts timeouts = {}, std::function<bool()> cancelled = {});

    // Clears the events and keeps the address; no traffic.
    void Connect(BridgeAddress address);

    // The bridge's clock; nothing when the exchange failed. Raises
    // EBridgeAnswer when the answer holds no clock.
    std::optional<protocol::CivilDateTime> GetDate();
    // The count of new events; nothing when the exchange failed or the
    // answer has no value line.
    std::optional<int64_t> GetEventCount();
    // The new (or every) event into EventAt; false when the exchange failed
    // (the events stay cleared). Raises EBridgeAnswer on a malformed list.
    bool ReadNewEvents();
    bool ReadAllEvents();
    // Marks the new events read; true when the bridge answered "OK".
    bool MarkRead();

    size_t EventCount() const { return m_events.size(); }
    const TerminalPunch& EventAt(size_t index) const { return m_events.at(index); }
    const std::vector<TerminalPunch>& Events() const { return m_events; }
    // Why the last exchange failed ("" when it did not).
    const std::string& LastError() const { return m_lastError; }

  private:
    std::optional<std::string> Get(std::string_view verb);
    bool ReadEvents(std::string_view verb);

    BridgeTimeouts m_timeouts;
    std::function<bool()> m_cancelled;
    BridgeAddress m_address;
    std::vector<TerminalPunch> m_events;
    std::string m_lastError;
};

}  // namespace server::terminals::wison
