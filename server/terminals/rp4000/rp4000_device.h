#pragma once
// TMultiClockDevice_RP4000: the driver of "RP4000" terminals on a serial
// line (rp4000_frames.h), several of them on one line, each addressed by
// its clock number. The terminals push every punch as it happens and keep
// it until it is acknowledged; whatever the driver reads from the line, it
// stores each pushed punch through the terminal of the frame's address on
// the same line and acknowledges it to that address: FF when it was
// stored, 00 when it was not (a punch with another length or an
// impossible date is logged and refused that way). A line that does not
// parse is logged, never stored nor acknowledged, and ends the read.
//
// Every read has a deadline: one line within the operation's wait, and the
// whole transaction (with the punches met on the way) within `transaction`.
//
// Ownership and threads: as TMultiClockDevice; every operation runs with
// the connection's device lock held, which also guards the walk over the
// line's other terminals.

#include <cstdint>
#include <optional>
#include <string_view>

#include "server/terminals/clock_transport.h"
#include "server/terminals/multi_clock_device.h"
#include "server/terminals/rp4000/rp4000_frames.h"

namespace server::terminals::rp4000 {

inline constexpr std::string_view kRp4000Family = "TMultiClockDevice_RP4000";

// How long the driver listens (tests shorten it).
struct Rp4000Timing {
    Milliseconds listen{500};         // a download: the wait for each next pushed punch
    Milliseconds reply{2000};         // the clock operations: the wait for the reply
    Milliseconds transaction{30000};  // one transaction in all
};

class TMultiClockDevice_RP4000 final : public TMultiClockDevice {
  public:
    explicit TMultiClockDevice_RP4000(int32_t clockNumber);

    bool SetDateTime(protocol::DateTime value) override;
    bool GetDateTime(protocol::DateTime& value) override;
    // Listens for pushed punches, storing and acknowledging each. False when
    // the line is not open or a punch could not be stored.
    bool DownloadEvents() override;
    // The terminal pushes every punch: nothing more to read.
    bool DownloadAllEvents() override { return true; }
    bool UpdateConfig() override { return true; }
    bool SetUserNames(protocol::MemTable&) override { return true; }

    // Sends `request` (none: only listens) and reads the line for up to
    // `wait` per line, storing the pushed punches met on the way. Answers
    // the first other frame, or nothing (no answer, a line that does not
    // parse, the transaction's deadline).
    std::optional<Rp4000Frame> Transact(const std::optional<Rp4000Frame>& request,
                                        Milliseconds wait);
    // Stores a pushed punch's data as this terminal's. False when it was not
    // stored (refused: logged).
    bool StoreEvent(std::string_view data);

    void SetTiming(Rp4000Timing timing) { m_timing = timing; }

  private:
    enum class StoreOutcome { Stored, Refused, Failed };
    StoreOutcome StorePunch(std::string_view data);
    // The frame's address: the clock number, which must fit in a byte.
    std::optional<int> Address();
    // Stores and acknowledges a pushed punch through the line's terminal of
    // its address.
    void HandlePunch(const Rp4000Frame& frame);
    TMultiClockDevice_RP4000* LineTerminal(int address);
    bool SendFrame(const Rp4000Frame& frame);

    Rp4000Timing m_timing;
    bool m_storeFailed = false;  // a punch of the current transaction was not stored
};

}  // namespace server::terminals::rp4000
