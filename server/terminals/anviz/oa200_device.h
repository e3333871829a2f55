#pragma once
// TMultiClockDevice_Anviz: the driver of "OA200" terminals, which speak the
// text protocol of oa200_text.h. On a serial port (several terminals may
// share the line, each answering to its clock number) the driver talks
// through its connection; on "TCP/IP" the terminal connects to the server:
// the listener (oa200_listener.h) identifies it and hands the connection to
// this device (Attach), and every operation speaks over it until it fails.
// Until a terminal is attached its operations fail at once.
//
// A download reads every record up to the end marker, stores them all, and
// clears the terminal only when its own count equals the punches handled
// (stored, or skipped for an impossible date). A terminal without records
// is a successful download.
//
// Ownership: the controller owns the device; the device owns the
// connection it was handed. Threads: as TMultiClockDevice; Attach comes
// from the listener's thread at any time: the device takes the new
// connection at its next exchange, and a wait on the old one ends at once.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/terminals/anviz/oa200_text.h"
#include "server/terminals/clock_transport.h"
#include "server/terminals/multi_clock_device.h"

namespace server::terminals::anviz {

class TMultiClockDevice_Anviz_Listener;

// The pauses the terminal is given, and how long its records may take to
// arrive; tests shorten them.
struct Oa200Timing {
    Milliseconds afterQuery{300};
    Milliseconds afterGroup{50};
    Milliseconds emptyLine{100};
    Milliseconds betweenUsers{300};
    Milliseconds records{600000};
};

class TMultiClockDevice_Anviz final : public TMultiClockDevice {
  public:
    static constexpr std::string_view kFamily = "TMultiClockDevice_Anviz";

    explicit TMultiClockDevice_Anviz(int32_t clockNumber);
    // Leaves the listener.
    ~TMultiClockDevice_Anviz() override;

    // A network terminal registers with the listener of the controller's
    // listener settings (started on first use).
    void Configure(const ClockDeviceRow& row) override;
    bool SetDateTime(protocol::DateTime value) override;
    bool GetDateTime(protocol::DateTime& value) override;
    bool DownloadEvents() override;
    // Raises EUnsupportedTerminalOperation.
    bool DownloadAllEvents() override;
    bool UpdateConfig() override { return true; }
    // True when every user was acknowledged; false for an empty list.
    bool SetUserNames(protocol::MemTable& users) override;

    // Sends the command and reads answer lines until a group of that
    // command arrives (for ygmod also ygadd or ygchg) or the timeout
    // passes; `answer` holds the fields of the last group read.
    bool Query(std::string_view command, TDeviceAnswer& answer, int timeoutSeconds,
               std::string_view arguments = {});

    // --- the listener's side (any thread)
    // Hands over an identified connection; a connection in use is ended.
    void Attach(std::unique_ptr<ClockTransport> connection);
    bool Attached() const;
    bool IsNetwork() const;
    // The listener this device is registered with; none on a serial port.
    TMultiClockDevice_Anviz_Listener* Listener() const { return m_listener.get(); }

    void SetTiming(Oa200Timing pacing) { m_timing = pacing; }

  private:
    using Clock = std::chrono::steady_clock;

    // Takes a connection handed over since the last exchange.
    void TakeAttached();
    void Detach(std::string_view reason);
    // Whether a new connection waits to be taken.
    bool Replaced() const;
    bool SendLine(const std::string& line);
    // Reads up to a line end or the deadline; `line` holds what arrived.
    // False when nothing more can arrive (deadline, stop, broken link).
    bool ReadLine(Clock::time_point deadline, std::string& line);
    // A line of the communication log for the attached connection.
    void NetworkLog(int direction, std::string_view text, int error);
    bool Stopping() const;
    void Pause(Milliseconds howLong) const;

    Oa200Timing m_timing;
    std::shared_ptr<TMultiClockDevice_Anviz_Listener> m_listener;

    // The connection in use: changed only by the device's operations, with
    // m_socketMutex held so that the listener may interrupt it.
    std::unique_ptr<ClockTransport> m_socket;
    mutable std::mutex m_socketMutex;
    std::unique_ptr<ClockTransport> m_handedOver;  // guarded by m_socketMutex
    bool m_attached = false;                       // guarded by m_socketMutex
};

}  // namespace server::terminals::anviz
