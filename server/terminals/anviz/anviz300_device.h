#pragma once
// TMultiClockDevice_Anviz300: the driver of "A300", "EP300" and "TC550"
// terminals, reached over TCP port 5010 only ("TCP/IP"); on any other port
// every operation answers false without traffic. Punches are marked read on
// the terminal only once every one of them was stored.
//
// Ownership and threads: as TMultiClockDevice.

#include <cstdint>

#include "server/terminals/anviz/anviz300_frames.h"
#include "server/terminals/clock_transport.h"
#include "server/terminals/multi_clock_device.h"

namespace server::terminals::anviz {

struct AnvizLinkOptions {
    uint16_t port = kAnvizPort;
    Milliseconds timeout{3000};
};

class TMultiClockDevice_Anviz300 final : public TMultiClockDevice {
  public:
    explicit TMultiClockDevice_Anviz300(int32_t clockNumber);

    bool SetDateTime(protocol::DateTime value) override;
    bool GetDateTime(protocol::DateTime& value) override;
    bool DownloadEvents() override;
    bool DownloadAllEvents() override;
    bool UpdateConfig() override { return true; }
    bool SetUserNames(protocol::MemTable&) override { return false; }

    void SetLinkOptions(AnvizLinkOptions options) { m_options = options; }

  private:
    bool IsTcpMode() const;
    bool Download(bool onlyNew);

    AnvizLinkOptions m_options;
};

}  // namespace server::terminals::anviz
