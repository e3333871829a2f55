/*
 * Carries out each terminal operation as one or more exchanges: a frame from the ndk18 builders
 * goes out, a reply of a known size is awaited, and the first step that fails ends the operation.
 * Connect opens the link and comes first. Downloaded punches stay in m_events, to be read after
 * ReadNewEvents answered true and before the next ReadNewEvents or Connect empties them.
 */
#include "server/terminals/ndk/ndk18_client.h"

#include <algorithm>

#include "server/terminals/ndk/ndk_frames.h"

namespace server::terminals::ndk {

namespace {

template <std::size_t N>
bool equalsWhole(const std::string& reply, const std::array<uint8_t, N>& expected) {
    const auto bytes = asBytes(reply);
    // The size is tested first, because std::equal walks the whole reply and a longer one would
    // run past the end of the expected array.
    return bytes.size() == N && std::equal(bytes.begin(), bytes.end(), expected.begin());
}

}  // namespace

NdkTimeouts ndk18Timeouts() {
    NdkTimeouts timeouts;
    timeouts.reply = Milliseconds{3000};
    timeouts.download = Milliseconds{60000};
    return timeouts;
}

// Only the low 16 bits travel in the frames: clock number 65537 goes out as id 1.
TNDK18::TNDK18(ClockTransport& link, int32_t clockNumber, NdkTimeouts timeouts)
    : m_link(link), m_id(static_cast<uint16_t>(clockNumber & 0xFFFF)), m_timeouts(timeouts) {}

bool TNDK18::Connect() {
    m_events.clear();
    // Starting on a new link keeps a late reply of an earlier exchange from being read as the
    // answer to the next command.
    if (m_link.isOpen()) m_link.close();
    return m_link.open();
}

// For commands that carry no data: the terminal's short packet and its ack are awaited together as
// a single reply.
bool TNDK18::Confirmed(Ndk18Command command) {
    std::string reply;
    return ndkExchange(m_link, ndk18CommandFrame(m_id, command), kNdk18ConfirmSize,
                       m_timeouts.reply, reply) &&
           equalsWhole(reply, ndk18Confirm(m_id));
}

bool TNDK18::Disable() {
    return Confirmed(Ndk18Command::Disable);
}

bool TNDK18::Enable() {
    return Confirmed(Ndk18Command::Enable);
}

std::optional<protocol::DateTime> TNDK18::GetClock() {
    std::string reply;
    if (!ndkExchange(m_link, ndk18CommandFrame(m_id, Ndk18Command::GetClock), kNdk18ClockReplySize,
                     m_timeouts.reply, reply))
        return std::nullopt;
    return ndk18DecodeClockReply(asBytes(reply));
}

std::optional<uint32_t> TNDK18::GetEventCount() {
    std::string reply;
    if (!ndkExchange(m_link, ndk18CommandFrame(m_id, Ndk18Command::GetEventCount),
                     kNdk18CountReplySize, m_timeouts.reply, reply))
        return std::nullopt;
    return ndk18EventCount(asBytes(reply));
}

bool TNDK18::SetClock(protocol::DateTime value) {
    const auto time = ndk18EncodeTime(value.isZero() ? protocol::DateTime::now() : value);
    if (!time) return false;  // before 2000: the terminal cannot hold it
    std::string reply;
    // Setting the clock takes two exchanges. The command is answered by the short packet alone;
    // only then does the time go out, and the ack closes it.
    if (!ndkExchange(m_link, ndk18CommandFrame(m_id, Ndk18Command::SetClock), kNdk18ShortSize,
                     m_timeouts.reply, reply) ||
        !equalsWhole(reply, ndk18ShortPacket(m_id)))
        return false;
    return ndkExchange(m_link, ndk18DataPacket(m_id, *time), kNdk18AckSize, m_timeouts.reply,
                       reply) &&
           equalsWhole(reply, ndk18Ack(m_id));
}

bool TNDK18::ReadNewEvents() {
    m_events.clear();
    if (!Confirmed(Ndk18Command::OpenNewEvents)) return false;
    std::string reply;
    if (!ndkExchange(m_link, ndk18CommandFrame(m_id, Ndk18Command::NewEventCount),
                     kNdk18NewCountReplySize, m_timeouts.reply, reply))
        return false;
    const auto count = ndk18NewEventCount(asBytes(reply));
    // The count sizes both the expected reply and the vector below, so it is bounded before either
    // is used.
    if (!count || *count > kMaxEventCount) return false;
    if (*count == 0) return true;
    if (!ndkExchange(m_link, ndk18DownloadRequest(m_id, *count), ndk18DownloadReplySize(*count),
                     m_timeouts.download, reply))
        return false;
    // Decoding into a local vector leaves m_events empty unless every record was decoded.
    std::vector<NdkEvent> events;
    events.reserve(*count);
    if (!decodeNdk18Records(asBytes(reply), *count, events)) return false;
    m_events = std::move(events);
    return true;
}

}  // namespace server::terminals::ndk
