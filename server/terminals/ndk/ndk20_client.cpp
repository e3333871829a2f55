/*
 * Turns each terminal operation into request and reply exchanges over the caller's link. Simple
 * commands pass through Command and PlainAckFor, while clock writes and block requests call
 * ndkExchange directly. A block download first reads the clock to learn its layout, then asks for
 * the count, then fetches blocks until none remain. m_events and m_nothingToRead carry the outcome
 * to the caller, so both are reset when a download begins.
 */
#include "server/terminals/ndk/ndk20_client.h"

#include <algorithm>

namespace server::terminals::ndk {

// Only the low byte of the number survives: 257 gives terminal id 1, the same as clock number 1.
TNDK20::TNDK20(ClockTransport& link, int32_t clockNumber, NdkTimeouts timeouts)
    : m_link(link), m_id(static_cast<uint8_t>(clockNumber & 0xFF)), m_timeouts(timeouts) {}

// A link left open is closed first, so the session starts on a freshly opened one.
bool TNDK20::Connect() {
    m_events.clear();
    if (m_link.isOpen()) m_link.close();
    return m_link.open();
}

bool TNDK20::Command(NdkCommand command, std::size_t replySize, std::string& reply) {
    return ndkExchange(m_link, commandFrame(m_id, command), replySize, m_timeouts.reply, reply);
}

// Succeeds only if the exchange completes and the reply is the plain acknowledgement carrying this
// terminal's id; && skips the check when there is no full reply.
bool TNDK20::PlainAckFor(NdkCommand command) {
    std::string reply;
    return Command(command, kAckSize, reply) && isPlainAck(asBytes(reply), m_id);
}

bool TNDK20::Disable() {
    return PlainAckFor(NdkCommand::Disable);
}

bool TNDK20::Enable() {
    return PlainAckFor(NdkCommand::Enable);
}

bool TNDK20::MarkRead() {
    return PlainAckFor(NdkCommand::MarkRead);
}

std::optional<protocol::DateTime> TNDK20::GetClock() {
    std::string reply;
    if (!Command(NdkCommand::GetClock, kClockReplySize, reply)) return std::nullopt;
    return decodeClockReply(asBytes(reply));
}

std::optional<uint32_t> TNDK20::GetEventCount() {
    std::string reply;
    if (!Command(NdkCommand::NewEventCount, kAckSize, reply)) return std::nullopt;
    return ackValue(asBytes(reply));
}

// Bytes 12 and 13 of the clock reply decide the layout. They are indexed only after Command has
// succeeded for kClockReplySize bytes.
ClockLayout TNDK20::DetectLayout() {
    std::string reply;
    if (!Command(NdkCommand::GetClock, kClockReplySize, reply)) return ClockLayout::Unknown;
    return clockLayoutOf(static_cast<uint8_t>(reply[12]), static_cast<uint8_t>(reply[13]));
}

bool TNDK20::SendClock(const ClockValue& clock) {
    const auto request = setClockRequest(m_id, clock);
    std::string reply;
    return ndkExchange(m_link, request, kAckSize, m_timeouts.reply, reply) &&
           isPlainAck(asBytes(reply), m_id);
}

// Takes two exchanges: the clock is read to find its layout, then written in that layout. An
// Unknown layout ends the call before anything is written.
bool TNDK20::SetClock(protocol::DateTime value) {
    const ClockLayout layout = DetectLayout();
    if (layout == ClockLayout::Unknown) return false;
    return SendClock(encodeClock(value.isZero() ? protocol::DateTime::now() : value, layout));
}

std::optional<uint32_t> TNDK20::DownloadCount(NdkCommand command) {
    std::string reply;
    if (!Command(command, kAckSize, reply)) return std::nullopt;
    const auto bytes = asBytes(reply);
    if (isPlainAck(bytes, m_id)) {
        m_nothingToRead = true;
        return std::nullopt;
    }
    if (!hasAckHeader(bytes, m_id)) return std::nullopt;
    // The terminal's count is a signed 32-bit value; the cap keeps garbage
    // from sizing anything.
    const auto count = static_cast<int32_t>(ackValue(bytes));
    // A count of zero or below also means nothing to read: 0xFFFFFFFF becomes -1 and sets the
    // flag. A count above kMaxEventCount fails without setting it, so callers can tell the two
    // apart.
    if (count <= 0) m_nothingToRead = true;
    if (count <= 0 || static_cast<uint32_t>(count) > kMaxEventCount) return std::nullopt;
    return static_cast<uint32_t>(count);
}

bool TNDK20::ReadNewEvents() {
    return ReadBlocks(DownloadKind::New);
}

bool TNDK20::ReadAllEvents() {
    return ReadBlocks(DownloadKind::All);
}

bool TNDK20::ReadBlocks(DownloadKind kind) {
    m_events.clear();
    m_nothingToRead = false;
    // Without the layout no record can be decoded: ask for nothing.
    const ClockLayout layout = DetectLayout();
    if (layout == ClockLayout::Unknown) return false;
    const auto total = DownloadCount(kind == DownloadKind::New ? NdkCommand::NewEventCount
                                                               : NdkCommand::AllEventCount);
    if (!total) return false;
    const int perBlock =
        layout == ClockLayout::YearFirst ? kLayout1BlockRecords : kLayout2BlockRecords;
    // A full download in layout 2 answers each block with four bytes more
    // than its records, at a place the terminal does not tell: only a single
    // block can be read without shifting records.
    if (layout == ClockLayout::WeekdayBeforeHour && kind == DownloadKind::All &&
        *total > static_cast<uint32_t>(perBlock))
        return false;

    std::vector<NdkEvent> events;
    std::vector<uint8_t> area;
    events.reserve(*total);
    uint32_t remaining = *total;
    // Every block but the last asks for perBlock records: with a total of 25 and blocks of 10, the
    // counts are 10, 10 and 5. The wait grows with the count of each block.
    for (int block = 0; remaining > 0; ++block) {
        const int count = static_cast<int>(std::min<uint32_t>(remaining, perBlock));
        const Milliseconds wait = m_timeouts.blockBase + m_timeouts.blockPerRecord * count;
        std::string reply;
        if (!ndkExchange(m_link, blockRequest(m_id, kind, layout, block, count, *total),
                         blockReplySize(kind, layout, count), wait, reply))
            return false;  // the blocks after a lost one cannot be trusted to follow
        const auto bytes = asBytes(reply);
        const bool decoded = layout == ClockLayout::YearFirst
                                 ? decodeLayout1Block(bytes, count, events)
                                 : appendLayout2Block(bytes, count, area);
        if (!decoded) return false;
        remaining -= static_cast<uint32_t>(count);
    }
    // Layout 2 blocks were only gathered as bytes in area, so they are decoded here, once all have
    // arrived. Layout 1 blocks were decoded one by one in the loop.
    if (layout == ClockLayout::WeekdayBeforeHour) events = decodeLayout2Area(area);
    // The only place a download fills m_events; every earlier return leaves it empty.
    m_events = std::move(events);
    return true;
}

}  // namespace server::terminals::ndk
