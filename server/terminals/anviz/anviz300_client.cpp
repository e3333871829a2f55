/*
 * Turns each terminal operation into request and reply exchanges. Exchange does the framing, the
 * bounded reads and the checks, and answers nothing when one of them fails, but leaves the return
 * code to its callers. The other methods build request data and decode reply data. Connect has to
 * succeed first, since they send without opening the link.
 */
#include "server/terminals/anviz/anviz300_client.h"

#include <algorithm>
#include <string>

namespace server::terminals::anviz {

TAnviz300::TAnviz300(ClockTransport& transport, uint32_t deviceId, Milliseconds timeout)
    : m_transport(transport), m_deviceId(deviceId), m_timeout(timeout) {}

bool TAnviz300::Connect() {
    return m_transport.isOpen() || m_transport.open();
}

std::optional<AnvizReply> TAnviz300::Exchange(uint8_t command, std::string_view data) {
    if (!m_transport.send(buildAnvizFrame(m_deviceId, command, data))) return std::nullopt;
    std::string bytes;
    // The length is known only from the 9-byte head, so the read takes two steps: a clock reply
    // with 6 data bytes is read as 9, then 6 + 2 for the CRC.
    if (!m_transport.receiveCount(9, m_timeout, bytes)) return std::nullopt;
    const auto length = anvizReplyDataLength(bytes);
    if (!length) {
        m_transport.flush();
        return std::nullopt;
    }
    if (!m_transport.receiveCount(size_t{*length} + 2, m_timeout, bytes)) return std::nullopt;
    auto reply = parseAnvizReply(bytes);
    // The reply must answer this very command: 40h is acknowledged as C0h.
    if (!reply || reply->ack != static_cast<uint8_t>(command + 0x80)) return std::nullopt;
    return reply;
}

std::optional<protocol::CivilDateTime> TAnviz300::GetClock() {
    const auto reply = Exchange(kCmdGetClock, {});
    if (!reply || reply->data.size() < 6) return std::nullopt;
    const auto byte = [&](size_t i) {
        return static_cast<int>(static_cast<uint8_t>(reply->data[i]));
    };
    // The year is one byte counted from 2000, so 24 means 2024. Ranges are not checked here; that
    // is left to the caller.
    return protocol::CivilDateTime{byte(0) + 2000, byte(1), byte(2), byte(3), byte(4), byte(5), 0};
}

bool TAnviz300::SetClock(const protocol::CivilDateTime& when) {
    std::string data;
    for (int v : {when.year - 2000, when.month, when.day, when.hour, when.minute, when.second})
        data.push_back(static_cast<char>(v));
    const auto reply = Exchange(kCmdSetClock, data);
    return reply && reply->returnCode == 0;
}

std::optional<std::string> TAnviz300::Counts() {
    const auto reply = Exchange(kCmdGetCounts, {});
    // 18 bytes cover both counters read below, at 12 to 14 and 15 to 17.
    if (!reply || reply->data.size() < 18) return std::nullopt;
    return reply->data;
}

namespace {
uint32_t be24(const std::string& data, size_t at) {
    return (uint32_t{static_cast<uint8_t>(data[at])} << 16) |
           (uint32_t{static_cast<uint8_t>(data[at + 1])} << 8) | static_cast<uint8_t>(data[at + 2]);
}
}  // namespace

std::optional<uint32_t> TAnviz300::GetAllCount() {
    const auto data = Counts();
    return data ? std::optional<uint32_t>(be24(*data, 12)) : std::nullopt;
}

std::optional<uint32_t> TAnviz300::GetNewCount() {
    const auto data = Counts();
    return data ? std::optional<uint32_t>(be24(*data, 15)) : std::nullopt;
}

bool TAnviz300::ReadEvents(uint8_t firstBlockCode, uint32_t count,
                           std::vector<AnvizEvent>& events) {
    events.clear();
    // The count comes from the terminal and three bytes can reach 16,777,215, so the reservation
    // is capped at 1,048,576 records; the vector can still grow past it.
    events.reserve(std::min<uint32_t>(count, 1u << 20));
    bool first = true;
    while (events.size() < count) {
        // A count of 60 is asked for as 25, 25 and 10; only the first request carries the start
        // code, the others send 0.
        const uint32_t want =
            std::min<uint32_t>(count - static_cast<uint32_t>(events.size()), kRecordsPerBlock);
        const std::string data{static_cast<char>(first ? firstBlockCode : 0),
                               static_cast<char>(want)};
        const auto reply = Exchange(kCmdReadBlock, data);
        const size_t got = reply && reply->returnCode == 0 && !reply->data.empty()
                               ? static_cast<uint8_t>(reply->data[0])
                               : 0;
        // A missing, corrupt, refused or empty block ends the read: asking
        // again would be answered with the next block and leave a gap, and
        // an empty one would never shrink what remains.
        if (got == 0 || reply->data.size() < 1 + got * kEventRecordSize) return false;
        first = false;
        for (size_t c = 0; c < got && events.size() < count; ++c)
            events.push_back(decodeAnvizEvent(
                std::string_view(reply->data).substr(1 + c * kEventRecordSize, kEventRecordSize)));
    }
    return true;
}

bool TAnviz300::MarkRead() {
    // The explicit length keeps the three zero bytes, where a plain C string would end after the
    // first byte.
    const auto reply = Exchange(kCmdMarkRead, std::string_view("\x01\x00\x00\x00", 4));
    return reply && reply->returnCode == 0;
}

}  // namespace server::terminals::anviz
