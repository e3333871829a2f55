#pragma once
// TMultiClockDevice: the base of every terminal driver. It holds what the
// controller copies from the terminal's CLOCK_DEVICES row, the schedule of
// the three periodic jobs the polling thread runs (clock check, download of
// new punches, maintenance every 60 seconds), and the services a driver
// delivers through: PostAccess / PostAccesses store punches through the
// company's punch command and append them to the terminal's export file;
// InfoChanged tells the company's clients that the terminal was reached.
//
// A driver overrides the operations below. Each answers true on success and
// catches its own transport errors; an operation the family does not
// support raises EUnsupportedTerminalOperation. Every operation after
// Configure runs with the device lock of the device's connection held by
// its caller (the polling thread or a command), so two operations on the
// devices of one connection never overlap.
//
// Rules of a download (DownloadEvents, DownloadAllEvents):
//  - mark punches read or clear them on the terminal only after
//    PostAccesses answered true for the whole batch: a batch that was not
//    stored stays unread and comes again at the next download;
//  - a punch with an invalid time, or a card number its column cannot hold,
//    is skipped by PostAccess (logged, never stored) and does not hold the
//    batch back;
//  - answer false when the terminal could not be reached or did not answer:
//    a download never reports success it did not have.
//
// Ownership: the controller owns the device; the device refers to its
// controller and connection (none when no connection could be made).
// Threads: see above; the monitor state (LastReception, ClockOffset) may be
// read from any thread.

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/date_time.h"
#include "protocol/mem_table.h"
#include "server/terminals/clock_device_row.h"
#include "server/terminals/terminal_services.h"

namespace server::terminals {

class TMultiClockController;
class TMultiClockConnection;

// Raised by an operation that the terminal family does not have.
class EUnsupportedTerminalOperation : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One punch read from a terminal, its time as the terminal wrote it (not yet
// checked to be a date).
struct TerminalPunch {
    protocol::CivilDateTime accessTime;
    int64_t cardNumber = 0;
};

class TMultiClockDevice {
  public:
    // Defaults: download every 60 s (first one 20 s after construction),
    // clock check every 600 s and maintenance every 60 s (first ones one
    // minute after construction).
    explicit TMultiClockDevice(int32_t clockNumber);
    virtual ~TMultiClockDevice();
    TMultiClockDevice(const TMultiClockDevice&) = delete;
    TMultiClockDevice& operator=(const TMultiClockDevice&) = delete;

    // --- the driver's operations
    // Set-up after the row was copied; the device has no connection yet.
    virtual void Configure(const ClockDeviceRow& row);
    virtual bool SetDateTime(protocol::DateTime value) = 0;
    // On true `value` is the terminal's time.
    virtual bool GetDateTime(protocol::DateTime& value) = 0;
    // Reads the clock, records the offset, and sets the terminal to the
    // server's time when they differ by more than 2 seconds; true only when
    // the clock was set.
    virtual bool VerifyTime();
    virtual bool DownloadEvents() = 0;
    virtual bool DownloadAllEvents() = 0;
    virtual bool UpdateConfig() = 0;
    // Rows NUMBER (integer), NAME (at most 15 characters), ENABLE_DOOR_OPEN
    // (boolean), ordered by number, positioned on the first row.
    virtual bool SetUserNames(protocol::MemTable& users) = 0;
    // The terminal's own address (Optima terminals). Base: unsupported.
    virtual bool SetTerminalId(int32_t id);
    // Whether SetDateTime writes the value given; false for the families
    // that can only set the terminal to the server's clock (a command with
    // an explicit time is then refused).
    virtual bool CanSetExplicitTime() const { return true; }

    // The driver class the device belongs to ("TMultiClockDevice_NDK20"):
    // set from the table of families; IsFamily answers whether the device
    // counts as one of `family` for the lookups (a driver derived from
    // another family's may widen it).
    virtual bool IsFamily(std::string_view family) const { return family == m_family; }
    const std::string& Family() const { return m_family; }

    // --- services for the drivers
    // Stores one punch (EMPLOYEE_ACCESSES_ADD with AVOID_DUPLICATES, REAL_ACCESS
    // "T", CHANGE_SESSION "CLOCK_SESSION") and appends its export line. A time
    // outside 2000..2099 is logged and skipped: answers true without storing.
    // False when the punch command failed. An export file that cannot be
    // written is logged; the punch stays stored and the answer is true.
    bool PostAccess(protocol::DateTime accessDateTime, int64_t cardNumber);
    // As PostAccess for a civil time, which is first checked to be a date.
    bool PostAccess(const protocol::CivilDateTime& accessTime, int64_t cardNumber);
    // Posts every punch, each tried up to kPostAttempts times; true when
    // every punch was stored or skipped. Stops at the first punch that fails.
    bool PostAccesses(const std::vector<TerminalPunch>& punches);
    static constexpr int kPostAttempts = 3;
    void AppendExportLine(std::string_view uuid, int64_t cardNumber,
                          protocol::DateTime accessDateTime, bool realAccess);
    // Records contact; pushes MULTI_CLOCK_INFOCHANGED at most every 3 seconds.
    void InfoChanged(protocol::DateTime reception);
    // The connection's device lock (nothing without a connection).
    void LockConnection();
    void UnlockConnection();
    // A line of the connection's communication log: 0 sent, 1 received,
    // 2 information.
    void CommLog(int direction, std::string_view text);
    protocol::DateTime Now() const;

    // --- schedulers of the polling thread; never throw
    bool RunVerifyTimeIfDue();
    bool RunDownloadIfDue();
    bool RunUpdateConfigIfDue();

    // --- the progress request: attached by an immediate-download command
    // around its call, with the connection's device lock held; none during
    // polling downloads.
    void SetProgressRequest(ProgressSink* sink) { m_progressRequest = sink; }
    ProgressSink* ProgressRequest() const { return m_progressRequest; }

    // --- what the controller sets and the commands read
    void SetController(TMultiClockController* controller) { m_controller = controller; }
    void SetConnection(TMultiClockConnection* connection) { m_connection = connection; }
    void SetFamily(std::string family) { m_family = std::move(family); }
    // Copies the row's values (see ClockDeviceRow) and keeps the row.
    void ApplyRow(const ClockDeviceRow& row);
    TMultiClockController* Controller() const { return m_controller; }
    TMultiClockConnection* Connection() const { return m_connection; }
    const ClockDeviceRow& Row() const { return m_row; }

    int32_t ClockNumber() const { return m_clockNumber; }
    const std::string& SerialNumber() const { return m_row.SERIAL_NUMBER; }
    const std::string& UUID() const { return m_row.UUID; }
    const std::string& Model() const { return m_row.DEVICE_MODEL; }
    const std::string& Description() const { return m_row.DESCRIPTION; }
    const std::string& Status() const { return m_row.STATUS; }
    int32_t ModelId() const { return m_row.DEVICE_MODEL_ID; }
    int32_t DownloadInterval() const { return m_downloadInterval; }
    int32_t VerifyInterval() const { return m_verifyInterval; }
    void SetDownloadInterval(int32_t seconds) { m_downloadInterval = seconds; }
    void SetVerifyInterval(int32_t seconds) { m_verifyInterval = seconds; }

    // Monitor state (any thread).
    int64_t ClockOffsetMs() const;
    protocol::DateTime LastReception() const;
    // Next due times (the polling thread; tests).
    void SetNextDownload(protocol::DateTime when) { m_nextDownload = when; }
    void SetNextVerify(protocol::DateTime when) { m_nextVerify = when; }
    void SetNextUpdate(protocol::DateTime when) { m_nextUpdate = when; }

  protected:
    TerminalServices* Services() const;

  private:
    int32_t m_clockNumber;
    std::string m_family;
    ClockDeviceRow m_row;
    TMultiClockController* m_controller = nullptr;
    TMultiClockConnection* m_connection = nullptr;
    int32_t m_downloadInterval = 60;
    int32_t m_verifyInterval = 600;
    int32_t m_updateInterval = 60;
    ProgressSink* m_progressRequest = nullptr;  // written under the connection's device lock
    protocol::DateTime m_nextDownload;
    protocol::DateTime m_nextUpdate;
    protocol::DateTime m_nextVerify;

    mutable std::mutex m_monitorMutex;
    int64_t m_clockOffsetMs = 0;         // guarded by m_monitorMutex
    protocol::DateTime m_lastReception;  // guarded by m_monitorMutex
    protocol::DateTime m_lastBroadcast;  // guarded by m_monitorMutex
};

// The value plus milliseconds.
inline protocol::DateTime addMs(protocol::DateTime value, int64_t ms) {
    return protocol::DateTime::fromMilliseconds(value.milliseconds() + ms);
}

}  // namespace server::terminals
