#pragma once
// The terminal vendors' Windows controls (SB XPC, FP_CLOCK, FK524PXN,
// zkemkeeper) as one interface of the operations our drivers call. The
// four controls offer the same roles under different dispatch ids, so a
// driver speaks to the role and the control's kind picks the vendor
// library. On Linux no vendor library exists: createVendorClockControl
// answers a control whose every operation fails (false, empty outputs) and
// whose lastError() is kVendorUnavailable, which the drivers handle on their
// failure paths. FakeVendorClockControl (fake_vendor_clock_control.h) stands
// in for a terminal in tests.
//
// Ownership: the caller owns the control it creates. Threads: a control is
// used by one thread at a time (its connection's device lock serialises it).

#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class VendorControlKind { CZKEM, FK524PXN, FP_CLOCK, SBXPC };

// lastError() of a control whose vendor library is missing.
inline constexpr int kVendorUnavailable = -1;

// One punch record as the record-reading roles return it.
struct VendorRecord {
    int enrollNumber = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct VendorClock {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class VendorClockControl {
  public:
    virtual ~VendorClockControl() = default;

    virtual VendorControlKind kind() const = 0;
    // Whether the vendor library answered at creation.
    virtual bool available() const = 0;

    // Properties.
    virtual void setCommPort(int port) = 0;
    virtual void setReadMark(bool on) = 0;

    // Roles; each answers the control's success flag.
    virtual bool setNetworkAddress(std::string_view ip, int port) = 0;
    // `port` is only passed by the controls whose open takes one (FK524PXN).
    virtual bool open(int machine, int port) = 0;
    virtual bool close() = 0;
    virtual bool setEnabled(int machine, bool enabled) = 0;
    virtual bool readStatusValue(int machine, int index, int& value) = 0;
    virtual bool loadNewRecords(int machine) = 0;
    virtual bool nextNewRecord(int machine, VendorRecord& record) = 0;
    virtual bool loadAllRecords(int machine) = 0;
    virtual bool nextRecord(int machine, VendorRecord& record) = 0;
    virtual bool readClock(int machine, VendorClock& clock) = 0;
    virtual bool setClockFromPc(int machine) = 0;
    virtual bool writeUserName(int terminalCode, int machine, int enrollNumber,
                               std::string_view name) = 0;
    // The code the control reports for a machine (FP_CLOCK's method 48).
    virtual bool readTerminalCode(int machine, int& code) = 0;
    virtual int lastError() = 0;
};

// The control of that kind; on Linux always an unavailable one (see above).
std::unique_ptr<VendorClockControl> createVendorClockControl(VendorControlKind kind);

// The vendors' texts of their error codes 0..5; empty for any other code.
std::string_view vendorErrorText(int code);

}  // namespace platform
