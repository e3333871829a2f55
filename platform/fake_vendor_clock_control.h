#pragma once
// FakeVendorClockControl: a vendor control that behaves like a reachable
// terminal, for tests of the drivers that use the vendor controls. It keeps
// a clock (an offset from the machine's clock), a list of stored records of
// which a prefix counts as already read, and the user names written; a test
// scripts it through its public state and can make it fail any role.
//
// Ownership: plain value object. Threads: one thread at a time, as the real
// controls; tests read its state after the driver call returned.

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/vendor_clock_control.h"

namespace platform {

class FakeVendorClockControl final : public VendorClockControl {
  public:
    explicit FakeVendorClockControl(VendorControlKind kind) : m_kind(kind) {}

    // --- the script
    std::vector<VendorRecord> records;     // every record the terminal holds
    size_t readCount = 0;                  // records already delivered as new
    std::chrono::seconds clockOffset{0};   // terminal clock minus machine clock
    std::map<int, std::string> userNames;  // enroll number -> name written
    std::set<std::string> failing;         // role names that fail ("open", "readClock" ...)
    int terminalCode = 0;
    bool enabled = true;
    int commPort = 0;
    bool readMark = false;
    std::string networkAddress;
    int calls = 0;  // roles called so far

    // --- VendorClockControl
    VendorControlKind kind() const override { return m_kind; }
    bool available() const override { return true; }
    void setCommPort(int port) override { commPort = port; }
    void setReadMark(bool on) override { readMark = on; }
    bool setNetworkAddress(std::string_view ip, int port) override;
    bool open(int machine, int port) override;
    bool close() override;
    bool setEnabled(int machine, bool on) override;
    bool readStatusValue(int machine, int index, int& value) override;
    bool loadNewRecords(int machine) override;
    bool nextNewRecord(int machine, VendorRecord& record) override;
    bool loadAllRecords(int machine) override;
    bool nextRecord(int machine, VendorRecord& record) override;
    bool readClock(int machine, VendorClock& clock) override;
    bool setClockFromPc(int machine) override;
    bool writeUserName(int code, int machine, int enrollNumber, std::string_view name) override;
    bool readTerminalCode(int machine, int& code) override;
    int lastError() override { return m_lastError; }

  private:
    bool role(const char* name);

    VendorControlKind m_kind;
    bool m_open = false;
    size_t m_cursor = 0;
    bool m_cursorNewOnly = false;
    int m_lastError = 0;
};

}  // namespace platform
