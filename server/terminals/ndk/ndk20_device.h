#pragma once
// TMultiClockDevice_NDK20: the driver of NDK-20 and NDK-60 terminals.
// COM_PORT "TCP/IP": every operation opens its own TCP link to the
// terminal (port 5005) and speaks the frames of TNDK20, disabling the
// terminal's keypad around the work and enabling it again in every case.
// A serial COM_PORT: every operation goes through the connection's
// FK524PXN vendor control, which Linux lacks (the operations then answer
// false). User names always go through a vendor control: in TCP mode one
// made for the call.
//
// A download posts the whole batch before it marks it read on the
// terminal; a batch not wholly stored (or not wholly received) stays
// unread for the next download, and the download answers false.
//
// Ownership: the controller owns the device. Threads: the operations run
// with the connection's device lock held (TMultiClockDevice).

#include "platform/vendor_clock_control.h"
#include "server/terminals/multi_clock_device.h"
#include "server/terminals/ndk/ndk20_client.h"
#include "server/terminals/ndk/ndk_link.h"

namespace server::terminals::ndk {

class TMultiClockDevice_NDK20 : public TMultiClockDevice {
  public:
    explicit TMultiClockDevice_NDK20(int32_t clockNumber);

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

  protected:
    virtual NdkTimeouts Timeouts() const;
    // The serial paths through the connection's FK524PXN control (none:
    // false). The caller holds the control's lock.
    platform::VendorClockControl* SerialControl() const;
    bool SerialDownload(bool newOnly);
    std::optional<protocol::DateTime> SerialClock();
    bool SerialSetClockFromPc();

    NdkLinkOptions m_linkOptions;

  private:
    bool TcpDownloadNew();
    bool TcpDownloadAll();
};

}  // namespace server::terminals::ndk
