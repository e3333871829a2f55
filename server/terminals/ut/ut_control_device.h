#pragma once
// TMultiClockDevice_UTControl: the common driver of the UT52 and UT610
// families, whose terminals are reached only through a vendor control of
// the process (FP_CLOCK for UT52, SB XPC for UT610), always over the
// network: every operation gives the control the terminal's address (port
// 5005), opens it with the clock number, disables the terminal around the
// work and closes the control. A serial COM_PORT is not served: every
// operation answers false. Linux has no vendor control, so there every
// operation fails at its first call and answers false.
//
// Every operation holds the control's process-wide lock
// (platform/shared_vendor_controls.h) from its first call to its last.
// A download posts the records in order and stops at the first one that
// cannot be stored, leaving the rest unread in the terminal.
//
// Ownership: the controller owns the device. Threads: the operations run
// with the connection's device lock held (TMultiClockDevice), and the
// control's lock inside it.

#include <string>

#include "platform/vendor_clock_control.h"
#include "server/terminals/multi_clock_device.h"

namespace server::terminals::ut {

class TMultiClockDevice_UTControl : public TMultiClockDevice {
  public:
    bool SetDateTime(protocol::DateTime value) override;
    bool GetDateTime(protocol::DateTime& value) override;
    bool DownloadEvents() override;
    bool DownloadAllEvents() override;
    bool UpdateConfig() override { return false; }
    bool SetUserNames(protocol::MemTable& users) override;
    // The control sets the terminal to the server's clock only.
    bool CanSetExplicitTime() const override { return false; }

  protected:
    struct Traits {
        platform::VendorControlKind control;
        std::string name;  // "UT52", "UT610": in the log lines
        // UT52: the ReadMark property before reading new records.
        bool setsReadMark = false;
        // UT610: a banner line before a download of new records.
        bool downloadBanner = false;
        // UT52: InfoChanged after a successful user upload.
        bool infoAfterUsers = false;
    };
    TMultiClockDevice_UTControl(int32_t clockNumber, Traits traits);

  private:
    bool Download(bool newOnly);
    std::string ConnectingLine() const;

    Traits m_traits;
};

}  // namespace server::terminals::ut
