#pragma once
// TMultiClockDevice_ZK: the driver of "ZK" terminals, read over TCP port
// 4370 with our own packet client (TZK). Each operation opens its own link
// to the terminal's address, and only on a "TCP/IP" connection: elsewhere
// a download has nothing to do and the clock operations answer false.
//
// A download disables the terminal, reads its whole log (inline or in
// chunks), stores every punch, clears the log only when every announced
// byte arrived and every punch was stored, and enables the terminal again,
// so a punch made in between is neither lost nor erased unread.
//
// Ownership and threads: as TMultiClockDevice.

#include <cstdint>
#include <optional>
#include <string>

#include "server/terminals/clock_transport.h"
#include "server/terminals/multi_clock_device.h"
#include "server/terminals/zk/zk_packet.h"

namespace server::terminals::zk {

// Where the driver connects and how long it waits (tests shorten the wait).
struct ZkLinkOptions {
    uint16_t port = kZkPort;
    Milliseconds timeout{3000};
};

class TMultiClockDevice_ZK final : public TMultiClockDevice {
  public:
    explicit TMultiClockDevice_ZK(int32_t clockNumber);

    bool SetDateTime(protocol::DateTime value) override;
    bool GetDateTime(protocol::DateTime& value) override;
    bool DownloadEvents() override;
    bool DownloadAllEvents() override;
    bool UpdateConfig() override { return true; }
    bool SetUserNames(protocol::MemTable&) override { return false; }

    void SetLinkOptions(ZkLinkOptions options) { m_options = options; }

  private:
    bool IsTcpMode() const;
    // Stores the log's records; false when one could not be stored.
    bool StoreLog(const std::string& log);

    ZkLinkOptions m_options;
};

}  // namespace server::terminals::zk
