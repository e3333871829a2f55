/*
 * Answers Anviz request frames from an in-memory list of punches, so a driver can be tested over a
 * real socket without a terminal. The endpoint passes received bytes to handle(), which cuts out
 * one frame, checks its CRC and appends the reply. Reading and marking are separate steps: a block
 * read moves a cursor and notes where it ended, and only a later mark-read command turns that
 * point into the new-record mark. One mutex guards the state shared by the endpoint's thread and
 * the tests.
 */
#include "tests/sim/anviz/anviz300_simulator.h"

#include <algorithm>

#include "server/terminals/anviz/anviz300_frames.h"

namespace sim {

using namespace server::terminals::anviz;

// The endpoint receives this object and may call handle() from its own thread. It is the last
// member declared, so the state that handle() uses is already initialised.
Anviz300Simulator::Anviz300Simulator(uint32_t deviceId)
    : m_deviceId(deviceId), m_endpoint(std::make_unique<SimTcpEndpoint>(*this)) {}

Anviz300Simulator::~Anviz300Simulator() {
    // Stops the answering while the mutex and the lists that handle() uses still exist.
    m_endpoint->stop();
}

// Punches are one minute apart from midnight on 4 March 2024, so index 90 falls at 01:30. The
// 64-bit product keeps a large count from overflowing an int.
void Anviz300Simulator::addPunches(int count, int64_t firstCard) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const protocol::DateTime start = protocol::DateTime::fromDate(2024, 3, 4);
    for (int i = 0; i < count; ++i)
        m_punches.push_back({firstCard + i, protocol::DateTime::fromMilliseconds(
                                                start.milliseconds() + int64_t{i} * 60'000)});
}

void Anviz300Simulator::corruptBlock(int n) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_corruptBlock = n;
}
size_t Anviz300Simulator::unread() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cannot wrap below zero: the mark comes from a cursor that stops at the end of the list, and
    // punches are never removed.
    return m_punches.size() - m_readMark;
}
int Anviz300Simulator::markReads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_markReads;
}
int Anviz300Simulator::blockReads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blockReads;
}
std::vector<std::string> Anviz300Simulator::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}
protocol::CivilDateTime Anviz300Simulator::clock() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clock;
}

// Returns how many bytes of input it has used; 0 asks for more input. At most one frame is handled
// per call.
size_t Anviz300Simulator::handle(std::string_view input, std::string& answer) {
    if (input.empty()) return 0;
    // Drops a single byte, so that stray bytes are passed over one by one until a frame's first
    // byte is found.
    if (static_cast<uint8_t>(input[0]) != 0xA5) return 1;  // resynchronise
    if (input.size() < 8) return 0;
    const size_t length =
        (size_t{static_cast<uint8_t>(input[6])} << 8) | static_cast<uint8_t>(input[7]);
    // Eight bytes of header, the data and two of CRC: a set-clock frame with 6 bytes of data has
    // 16 in all.
    const size_t total = 8 + length + 2;
    if (input.size() < total) return 0;
    const std::string_view frame = input.substr(0, total);
    // The CRC travels low byte first, unlike the length above.
    const uint16_t crc = static_cast<uint16_t>(static_cast<uint8_t>(frame[total - 2]) |
                                               (static_cast<uint8_t>(frame[total - 1]) << 8));
    // Uses up the whole frame without an answer, and before it is recorded, so requests() lists
    // only frames whose CRC matched.
    if (crc != crc16Mcrf4xx(frame.substr(0, total - 2))) return total;
    const uint8_t command = static_cast<uint8_t>(frame[5]);
    const std::string_view data = frame.substr(8, length);

    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.emplace_back(frame);
    auto reply = [&](uint8_t code, std::string_view body) {
        answer += buildAnvizReply(m_deviceId, command, code, body);
    };
    switch (command) {
        case kCmdGetClock: {
            std::string body;
            // The year is sent as one byte counted from 2000, so 2024 becomes 24.
            for (int v : {m_clock.year - 2000, m_clock.month, m_clock.day, m_clock.hour,
                          m_clock.minute, m_clock.second})
                body.push_back(static_cast<char>(v));
            reply(0, body);
            break;
        }
        case kCmdSetClock:
            // Data of another length leaves the clock as it was, though the reply code is still 0.
            if (data.size() == 6) {
                const auto b = [&](size_t i) {
                    return static_cast<int>(static_cast<uint8_t>(data[i]));
                };
                m_clock = {b(0) + 2000, b(1), b(2), b(3), b(4), b(5), 0};
            }
            reply(0, {});
            break;
        case kCmdGetCounts: {
            // Only the last six bytes are filled: the total at 12 and the unread count at 15, each
            // in three bytes, high byte first.
            std::string body(18, '\0');
            const auto put24 = [&](size_t at, size_t v) {
                body[at] = static_cast<char>((v >> 16) & 0xFF);
                body[at + 1] = static_cast<char>((v >> 8) & 0xFF);
                body[at + 2] = static_cast<char>(v & 0xFF);
            };
            put24(12, m_punches.size());
            put24(15, m_punches.size() - m_readMark);
            reply(0, body);
            break;
        }
        case kCmdReadBlock: {
            if (data.size() != 2) {
                reply(1, {});
                break;
            }
            ++m_blockReads;
            // The first block's code places the cursor. Any other code leaves it where the
            // previous block ended.
            const uint8_t code = static_cast<uint8_t>(data[0]);
            if (code == kFirstBlockAll) m_cursor = 0;
            if (code == kFirstBlockNew) m_cursor = m_readMark;
            const size_t want = static_cast<uint8_t>(data[1]);
            // The inner min keeps the unsigned subtraction from wrapping. With 30 punches, the
            // cursor at 25 and 25 wanted, 5 are taken; at the end of the list the block is empty.
            const size_t take =
                std::min(want, m_punches.size() - std::min(m_cursor, m_punches.size()));
            std::string body(1, static_cast<char>(take));
            for (size_t i = 0; i < take; ++i) {
                const Punch& p = m_punches[m_cursor + i];
                std::string record(kEventRecordSize, '\0');
                // The low 24 bits of the card go in bytes 2 to 4, high byte first, and the time
                // follows in bytes 5 to 8.
                record[2] = static_cast<char>((p.card >> 16) & 0xFF);
                record[3] = static_cast<char>((p.card >> 8) & 0xFF);
                record[4] = static_cast<char>(p.card & 0xFF);
                const uint32_t t = encodeAnvizTime(p.when);
                for (int k = 0; k < 4; ++k)
                    record[5 + k] = static_cast<char>((t >> (24 - 8 * k)) & 0xFF);
                body += record;
            }
            m_cursor += take;
            // Only noted here. If no mark-read follows, the same punches are sent again as new.
            m_pendingMark = m_cursor;
            std::string frameOut = buildAnvizReply(m_deviceId, command, 0, body);
            // Spoils the last byte, which belongs to the CRC, and leaves the records intact. The
            // block was counted above, so the first is number 1 and a setting of 0 never matches.
            if (m_blockReads == m_corruptBlock) frameOut.back() ^= 0x55;
            answer += frameOut;
            break;
        }
        case kCmdMarkRead:
            ++m_markReads;
            // Never moves back: with the mark at 10, reading the first 5 punches again and marking
            // them leaves it at 10.
            m_readMark = std::max(m_readMark, m_pendingMark);
            reply(0, {});
            break;
        default:
            reply(1, {});
            break;
    }
    return total;
}

}  // namespace sim
