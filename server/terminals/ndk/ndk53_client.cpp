/*
 * Replaces the clock and download steps of TNDK20 while reusing its command, acknowledgement and
 * count helpers. With the layout fixed, no detection exchange is needed, and all new records come
 * in one reply instead of blocks.
 */
#include "server/terminals/ndk/ndk53_client.h"

namespace server::terminals::ndk {

// Only these two waits change; the block waits keep the NdkTimeouts defaults.
NdkTimeouts ndk53Timeouts() {
    NdkTimeouts timeouts;
    timeouts.reply = Milliseconds{3000};
    timeouts.download = Milliseconds{60000};
    return timeouts;
}

TNDK53::TNDK53(ClockTransport& link, int32_t clockNumber, NdkTimeouts timeouts)
    : TNDK20(link, clockNumber, timeouts) {}

std::optional<protocol::DateTime> TNDK53::GetClock() {
    std::string reply;
    if (!Command(NdkCommand::GetClock, kClockReplySize, reply)) return std::nullopt;
    // Takes kClockValueSize bytes from offset 12, relying on Command having delivered the complete
    // reply.
    return decodeClock(asBytes(reply).subspan<12, kClockValueSize>(),
                       ClockLayout::WeekdayBeforeHour);
}

bool TNDK53::SetClock(protocol::DateTime value) {
    return SendClock(encodeClock(value.isZero() ? protocol::DateTime::now() : value,
                                 ClockLayout::WeekdayBeforeHour));
}

bool TNDK53::ReadNewEvents() {
    m_events.clear();
    m_nothingToRead = false;
    std::string reply;
    if (!Command(NdkCommand::NewEventCount, kAckSize, reply)) return false;
    if (isPlainAck(asBytes(reply), m_id)) {
        m_nothingToRead = true;  // nothing new: not asked again
        return false;
    }
    const auto count = DownloadCount(NdkCommand::NewEventCount);
    if (!count) return false;
    // Uses the longer download wait, since the reply size grows with the count.
    if (!ndkExchange(m_link, ndk53DownloadRequest(m_id, *count), ndk53DownloadReplySize(*count),
                     m_timeouts.download, reply))
        return false;
    std::vector<NdkEvent> events;
    events.reserve(*count);
    if (!decodeNdk53Records(asBytes(reply), *count, events)) return false;
    // Reached only after every record was decoded, so a failure leaves the events empty.
    m_events = std::move(events);
    return true;
}

}  // namespace server::terminals::ndk
