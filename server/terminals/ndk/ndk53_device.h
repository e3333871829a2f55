#pragma once
// TMultiClockDevice_NDK53: the driver of NDK-53 terminals. Over TCP it
// speaks TNDK53 (the NDK-20 frames with a fixed clock layout and a single
// download request) and works only when the terminal accepted the
// disable; the serial paths and the user-name upload are the NDK-20's
// (FK524PXN vendor control). There is no full download: DownloadAllEvents
// answers false without traffic.
//
// Ownership and threads: as TMultiClockDevice_NDK20.

#include "server/terminals/ndk/ndk20_device.h"

namespace server::terminals::ndk {

class TMultiClockDevice_NDK53 final : public TMultiClockDevice_NDK20 {
  public:
    explicit TMultiClockDevice_NDK53(int32_t clockNumber);

    bool SetDateTime(protocol::DateTime value) override;
    bool GetDateTime(protocol::DateTime& value) override;
    bool DownloadEvents() override;
    bool DownloadAllEvents() override { return false; }

  protected:
    NdkTimeouts Timeouts() const override;
};

}  // namespace server::terminals::ndk
