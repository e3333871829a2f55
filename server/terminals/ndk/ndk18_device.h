#pragma once
// TMultiClockDevice_NDK18: the driver of NDK-18 terminals. COM_PORT
// "TCP/IP": every operation opens its own TCP link (port 5005) and speaks
// TNDK18, working only when the terminal accepted the disable and enabling
// it again in every case. A serial COM_PORT: the connection's FP_CLOCK
// vendor control, which Linux lacks. User names always go through an
// FP_CLOCK control (in TCP mode one made for the call). There is no full
// download: DownloadAllEvents raises EUnsupportedTerminalOperation.
//
// The NDK-18 takes the punches it delivered as read (it has no mark-read
// command), so a batch whose storing fails cannot be asked for again; the
// download then answers false and the log says which punch failed.
//
// Ownership and threads: as every driver (TMultiClockDevice).

#include "platform/vendor_clock_control.h"
#include "server/terminals/multi_clock_device.h"
#include "server/terminals/ndk/ndk18_client.h"
#include "server/terminals/ndk/ndk_link.h"

namespace server::terminals::ndk {

class TMultiClockDevice_NDK18 final : public TMultiClockDevice {
  public:
    explicit TMultiClockDevice_NDK18(int32_t clockNumber);

    bool SetDateTime(protocol::DateTime value) override;
    bool GetDateTime(protocol::DateTime& value) override;
    bool DownloadEvents() override;
    bool DownloadAllEvents() override;
    bool UpdateConfig() override { return false; }
    bool SetUserNames(protocol::MemTable& users) override;
    // Over TCP the time given is written; a serial terminal takes the
    // server's clock.
    bool CanSetExplicitTime() const override { return isTcpMode(*this); }

    void SetLinkOptions(NdkLinkOptions options) { m_linkOptions = std::move(options); }
    // The code the FP_CLOCK control last reported for the terminal; 0 until then.
    int TerminalCode() const { return m_terminalCode; }

  private:
    NdkTimeouts Timeouts() const;
    // The connection's FP_CLOCK control with its port set, or none. The
    // caller holds the control's lock.
    platform::VendorClockControl* SerialControl() const;
    bool TcpDownload();
    bool SerialDownload();

    NdkLinkOptions m_linkOptions;
    int m_terminalCode = 0;
};

}  // namespace server::terminals::ndk
