#pragma once
// TMultiClockDevice_Wison: the driver of "WISON" terminals (shown to users
// as "Varnolet USB"), read through the HTTP bridge beside the terminal
// (TWison, port 5006, or the port the IP column gives as "host:port").
// It works only on a "TCP/IP" connection; elsewhere DownloadAllEvents
// answers true and the other operations false, without traffic. The bridge
// cannot set the clock: SetDateTime always answers false.
//
// A download reads the event list whole (a malformed record ends it with
// nothing stored), stores every punch, and only then asks the bridge to
// mark its new events read; it does not mark when a punch could not be
// stored, when the list held fewer events than the bridge counted, or when
// new events arrived while it was storing (marking would drop them unread):
// what was not marked comes again next time and is stored once, the punch
// command avoiding duplicates.
//
// Ownership and threads: as TMultiClockDevice.

#include <cstdint>
#include <optional>

#include "server/terminals/multi_clock_device.h"
#include "server/terminals/wison/wison_client.h"

namespace server::terminals::wison {

class TMultiClockDevice_Wison final : public TMultiClockDevice {
  public:
    explicit TMultiClockDevice_Wison(int32_t clockNumber);

    bool SetDateTime(protocol::DateTime value) override;
    // Raises EBridgeAnswer when the bridge answers no readable clock.
    bool GetDateTime(protocol::DateTime& value) override;
    bool DownloadEvents() override;
    bool DownloadAllEvents() override;
    bool UpdateConfig() override { return true; }
    bool SetUserNames(protocol::MemTable&) override { return false; }

    // Tests shorten the waits.
    void SetBridgeTimeouts(BridgeTimeouts timeouts) { m_timeouts = timeouts; }

  private:
    bool IsTcpMode() const;
    // A client aimed at the row's bridge (logged); none when the IP column
    // names no bridge.
    std::optional<TWison> OpenBridge();
    bool DownloadNew(TWison& bridge);
    bool DownloadAll(TWison& bridge);
    // Stores the events read, then marks the bridge's new events read unless
    // more than `covered` are new by now. False when a punch could not be
    // stored or the bridge could not be reached to mark.
    bool StoreThenMark(TWison& bridge, int64_t covered);
    void ReportFailure(const std::string& reason);

    BridgeTimeouts m_timeouts;
};

}  // namespace server::terminals::wison
