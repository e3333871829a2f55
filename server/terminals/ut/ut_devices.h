#pragma once
// The UT families. TMultiClockDevice_UT52 (UT52, UT60, UT61, CAA01) and
// TMultiClockDevice_UT610 (UT610, CAF01) drive their terminals through the
// process's FP_CLOCK and SB XPC vendor controls (ut_control_device.h).
// TMultiClockDevice_UT1800 (UT1800, UT6800) talks to no terminal: its
// punches arrive only as files copied from the terminals; its clock and
// download operations answer false and it has no user names.
//
// Ownership and threads: as every driver (TMultiClockDevice).

#include "server/terminals/ut/ut_control_device.h"

namespace server::terminals::ut {

class TMultiClockDevice_UT52 final : public TMultiClockDevice_UTControl {
  public:
    explicit TMultiClockDevice_UT52(int32_t clockNumber);
};

class TMultiClockDevice_UT610 final : public TMultiClockDevice_UTControl {
  public:
    explicit TMultiClockDevice_UT610(int32_t clockNumber);
};

class TMultiClockDevice_UT1800 final : public TMultiClockDevice {
  public:
    explicit TMultiClockDevice_UT1800(int32_t clockNumber) : TMultiClockDevice(clockNumber) {}

    bool SetDateTime(protocol::DateTime) override { return false; }
    bool CanSetExplicitTime() const override { return false; }
    bool GetDateTime(protocol::DateTime&) override { return false; }
    bool DownloadEvents() override { return false; }
    bool DownloadAllEvents() override { return false; }
    bool UpdateConfig() override { return false; }
    bool SetUserNames(protocol::MemTable& users) override;
};

}  // namespace server::terminals::ut
