#pragma once
// TNDK20: the protocol client of NDK-20 and NDK-60 terminals over one TCP
// link (port 5005): enable/disable, clock read and set in the terminal's
// firmware layout, the count of new punches, the block download of new or
// of all punches, and marking the new ones read. TNDK53 (ndk53_client.h)
// speaks the same frames with its own clock, waits and download.
//
// Every operation sends its frame and waits for the complete reply within
// its deadline; a reply that is short, late or different fails the
// operation. A download that does not arrive whole leaves Events() empty:
// the caller never sees part of a batch.
//
// Ownership: the client refers to a link its caller owns; Events() belong
// to the client. Threads: one thread at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/date_time.h"
#include "server/terminals/clock_transport.h"
#include "server/terminals/ndk/ndk_event.h"
#include "server/terminals/ndk/ndk_exchange.h"
#include "server/terminals/ndk/ndk_frames.h"

namespace server::terminals::ndk {

class TNDK20 {
  public:
    // `clockNumber`: its low byte is the terminal id of every frame.
    TNDK20(ClockTransport& link, int32_t clockNumber, NdkTimeouts timeouts = {});
    virtual ~TNDK20() = default;
    TNDK20(const TNDK20&) = delete;
    TNDK20& operator=(const TNDK20&) = delete;

    // Opens the link. Clears the events.
    bool Connect();
    bool Disable();
    bool Enable();
    virtual std::optional<protocol::DateTime> GetClock();
    // The number of new punches (the value of the count reply).
    std::optional<uint32_t> GetEventCount();
    bool MarkRead();
    // Sets the terminal's clock to `value` (the machine's time when zero).
    virtual bool SetClock(protocol::DateTime value);
    // The layout of the terminal's clock, or Unknown without an answer.
    ClockLayout DetectLayout();
    // Block downloads: true when the terminal reported at least one punch
    // and every block arrived complete; Events() then holds them all.
    virtual bool ReadNewEvents();
    virtual bool ReadAllEvents();

    const std::vector<NdkEvent>& Events() const { return m_events; }
    // After a failed download: the terminal said it had nothing to send.
    bool NothingToRead() const { return m_nothingToRead; }
    uint8_t TerminalId() const { return m_id; }

  protected:
    bool Command(NdkCommand command, std::size_t replySize, std::string& reply);
    bool PlainAckFor(NdkCommand command);
    bool SendClock(const ClockValue& clock);
    // The count of a download (B4 06 or B4 08): nullopt on a short reply,
    // the plain acknowledgement (nothing to read), another terminal's
    // header, zero or a count past the cap.
    std::optional<uint32_t> DownloadCount(NdkCommand command);

    ClockTransport& m_link;
    uint8_t m_id;
    NdkTimeouts m_timeouts;
    std::vector<NdkEvent> m_events;
    bool m_nothingToRead = false;

  private:
    bool ReadBlocks(DownloadKind kind);
};

}  // namespace server::terminals::ndk
