#pragma once
// TMultiClockDevice_Optima: the driver of the Optima access-control
// terminals, "OptimaP" (presence: accepted card events also become
// punches) and "OptimaA" (access only). Every card event is reported as an
// OPTIMA_NEWEVENT request; frames are those of optima_frames.h. Two ways
// to the terminal, both transport kind Text:
//  - a serial line ("4800;8;S;2;F;F") shared by several terminals, each
//    woken by its 9-bit address byte (address_byte.h) before an operation;
//  - UDP ("TCP/IP" with the settings text "U49152"): each exchange binds
//    the local port under its process-wide lock (optima_udp.h).
//
// Events are read one at a time; asking for the next one takes the one
// before off the terminal, so an event is asked past only once it was
// stored. A lost answer is asked again with "first event", which takes
// nothing off; the event that was handled last and whose removal was not
// yet confirmed is remembered, so that when it comes again (the request
// that took it off was lost) it is neither reported nor stored twice.
// Every read has a deadline and every retry a bound: a terminal that
// stops answering ends the download (false) with its events kept.
//
// Ownership and threads: as TMultiClockDevice.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "server/terminals/clock_transport.h"
#include "server/terminals/multi_clock_device.h"
#include "server/terminals/optima/address_byte.h"
#include "server/terminals/optima/optima_frames.h"
#include "server/terminals/optima/optima_udp.h"

namespace server::terminals::optima {

struct OptimaLinkOptions {
    uint16_t localPort = 0;     // 0: the port of the settings text ("U49152")
    uint16_t terminalPort = 0;  // 0: the same
    AddressByteForm addressForm = AddressByteForm::Parity;
    Milliseconds replyWait{1000};
    Milliseconds settle{20};  // pauses around a parity switch
    Milliseconds eventGap{100};
    Milliseconds statusRetryGap{500};
    Milliseconds portLockWait{10000};
};

class TMultiClockDevice_Optima final : public TMultiClockDevice {
  public:
    static constexpr std::string_view kFamily = "TMultiClockDevice_Optima";
    // Requests of one event (the first try included) before a download ends.
    static constexpr int kEventAttempts = 3;

    explicit TMultiClockDevice_Optima(int32_t clockNumber, OptimaLinkOptions options = {});

    void Configure(const ClockDeviceRow& row) override;
    bool SetDateTime(protocol::DateTime value) override;
    bool GetDateTime(protocol::DateTime& value) override;
    bool DownloadEvents() override;
    bool DownloadAllEvents() override { return false; }
    // Wakes the terminal again (every maintenance interval).
    bool UpdateConfig() override;
    bool SetUserNames(protocol::MemTable&) override { return true; }
    // Gives the terminal with the row's serial number the address `id`.
    bool SetTerminalId(int32_t id) override;

    bool Presence() const { return m_presence; }
    void SetLinkOptions(OptimaLinkOptions options) { m_options = options; }

  private:
    enum class LinkMode : uint8_t { None, Serial, Udp };
    LinkMode Mode() const;
    OptimaUdpTarget UdpTarget() const;
    bool AddressAllowed(int address);
    // Wakes the terminal; raises when the line or port cannot be used.
    void SelectDevice(int address);
    // One request; the matched reply, or none (send only when wait < 0, no
    // answer, a bad one, or one of another terminal). Raises for an
    // address above 100.
    std::optional<OptimaReply> Command(int type, int address, Milliseconds wait,
                                       std::string_view data);
    std::optional<OptimaReply> CheckOptimaReply(Milliseconds wait, int address);
    std::optional<OptimaReply> ReadEvent(bool next);
    // Reports and, for a presence terminal, stores one event; false when a
    // punch could not be stored.
    bool HandleEvent(const OptimaEvent& event);
    void Pause(Milliseconds howLong);

    OptimaLinkOptions m_options;
    bool m_presence = false;
    std::deque<std::string> m_sentFrames;  // the last frames sent on the serial line (echoes)
    // The event handled last whose removal from the terminal was not confirmed.
    std::optional<OptimaEvent> m_unconfirmed;
};

}  // namespace server::terminals::optima
