/*
 * Supplies a control whose operations answer false, plus the texts for numeric error codes.
 * Callers get it from the factory through the common interface, so they need no separate path for
 * a system without vendor libraries: they can ask available() first, or let an operation fail and
 * read lastError(). The object keeps only its kind, which does not change after construction.
 */
#include "platform/vendor_clock_control.h"

namespace platform {

namespace {

// Every role fails: there is no vendor library on this system.
class UnavailableVendorClockControl final : public VendorClockControl {
  public:
    explicit UnavailableVendorClockControl(VendorControlKind kind) : m_kind(kind) {}

    VendorControlKind kind() const override { return m_kind; }
    bool available() const override { return false; }
    void setCommPort(int) override {}
    void setReadMark(bool) override {}
    bool setNetworkAddress(std::string_view, int) override { return false; }
    bool open(int, int) override { return false; }
    bool close() override { return false; }
    bool setEnabled(int, bool) override { return false; }
    // The output is set even on failure, so a caller that ignores the result reads 0 and not an
    // uninitialised number.
    bool readStatusValue(int, int, int& value) override {
        value = 0;
        return false;
    }
    bool loadNewRecords(int) override { return false; }
    bool nextNewRecord(int, VendorRecord&) override { return false; }
    bool loadAllRecords(int) override { return false; }
    bool nextRecord(int, VendorRecord&) override { return false; }
    bool readClock(int, VendorClock&) override { return false; }
    bool setClockFromPc(int) override { return false; }
    bool writeUserName(int, int, int, std::string_view) override { return false; }
    bool readTerminalCode(int, int& code) override {
        code = 0;
        return false;
    }
    int lastError() override { return kVendorUnavailable; }

  private:
    VendorControlKind m_kind;
};

}  // namespace

std::unique_ptr<VendorClockControl> createVendorClockControl(VendorControlKind kind) {
    return std::make_unique<UnavailableVendorClockControl>(kind);
}

std::string_view vendorErrorText(int code) {
    switch (code) {
        case 0:
            return "Operation successful";
        case 1:
            return "Can not open COM to connect";
        case 2:
            return "Send out to take place a mistake in the data";
        case 3:
            return "Receive to take place a mistake in the data";
        case 4:
            return "The operation fails";
        case 5:
            return "All datas that store inside the machine read to complete";
        // Codes outside 0 to 5 give an empty view, negative ones included; the other views point
        // at literals and stay valid for the whole run.
        default:
            return {};
    }
}

}  // namespace platform
