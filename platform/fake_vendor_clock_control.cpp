/*
 * Plays a terminal out of public fields that a test fills in. Operations that can be made to fail
 * go through role(), which counts the call and looks its name up in the failing set; those that
 * work on the terminal's data also need a successful open() first. Records are read in two steps:
 * a load call places the cursor and picks the mode, then the matching next call hands out one
 * record at a time.
 */
#include "platform/fake_vendor_clock_control.h"

#include <ctime>

namespace platform {

bool FakeVendorClockControl::role(const char* name) {
    ++calls;
    const bool ok = !failing.contains(name);
    // A call turned away before it gets here, such as one on a closed terminal, changes neither
    // the count nor the last error.
    m_lastError = ok ? 0 : 4;
    return ok;
}

bool FakeVendorClockControl::setNetworkAddress(std::string_view ip, int port) {
    if (!role("setNetworkAddress")) return false;
    networkAddress = std::string(ip) + ":" + std::to_string(port);
    return true;
}

bool FakeVendorClockControl::open(int, int) {
    if (!role("open")) return false;
    m_open = true;
    return true;
}

bool FakeVendorClockControl::close() {
    // Cleared first, so the terminal ends up closed even when "close" is scripted to fail.
    m_open = false;
    return role("close");
}

bool FakeVendorClockControl::setEnabled(int, bool on) {
    if (!m_open || !role("setEnabled")) return false;
    enabled = on;
    return true;
}

bool FakeVendorClockControl::readStatusValue(int, int index, int& value) {
    value = 0;
    if (!m_open || !role("readStatusValue")) return false;
    // Index 6 answers the unread records: 5 records with a readCount of 2 give 3. Other indexes
    // succeed with 0. readCount must not exceed the number of records, as the subtraction is
    // unsigned.
    if (index == 6) value = static_cast<int>(records.size() - readCount);
    return true;
}

bool FakeVendorClockControl::loadNewRecords(int) {
    if (!m_open || !role("loadNewRecords")) return false;
    m_cursor = readCount;
    m_cursorNewOnly = true;
    return true;
}

bool FakeVendorClockControl::nextNewRecord(int, VendorRecord& record) {
    // The end of the list is tested before role(), so reaching it leaves the last error as it was,
    // while a scripted failure sets it to 4.
    if (!m_open || !m_cursorNewOnly || m_cursor >= records.size() || !role("nextNewRecord")) {
        return false;
    }
    record = records[m_cursor++];
    readCount = m_cursor;  // a new record counts as read once handed out
    return true;
}

bool FakeVendorClockControl::loadAllRecords(int) {
    if (!m_open || !role("loadAllRecords")) return false;
    m_cursor = 0;
    m_cursorNewOnly = false;
    return true;
}

bool FakeVendorClockControl::nextRecord(int, VendorRecord& record) {
    if (!m_open || m_cursorNewOnly || m_cursor >= records.size() || !role("nextRecord")) {
        return false;
    }
    // Leaves readCount alone: reading through all records does not mark new ones as read.
    record = records[m_cursor++];
    return true;
}

bool FakeVendorClockControl::readClock(int, VendorClock& clock) {
    if (!m_open || !role("readClock")) return false;
    const std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + clockOffset);
    std::tm local{};
    localtime_r(&t, &local);
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    clock = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour,        local.tm_min,     local.tm_sec};
    return true;
}

bool FakeVendorClockControl::setClockFromPc(int) {
    if (!m_open || !role("setClockFromPc")) return false;
    clockOffset = std::chrono::seconds(0);
    return true;
}

bool FakeVendorClockControl::writeUserName(int code, int, int enrollNumber, std::string_view name) {
    if (!m_open || !role("writeUserName")) return false;
    (void)code;
    userNames[enrollNumber] = std::string(name);
    return true;
}

bool FakeVendorClockControl::readTerminalCode(int, int& code) {
    code = 0;
    if (!m_open || !role("readTerminalCode")) return false;
    code = terminalCode;
    return true;
}

}  // namespace platform
