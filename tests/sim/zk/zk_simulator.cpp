/*
 * Simulates a terminal that speaks ZK packets over TCP. handle cuts one packet from the input,
 * records its command and answers it, changing the log, the clock, the enabled flag and the
 * counters that tests read, all under one mutex. Reading the log takes several steps: the read
 * command freezes a snapshot, which is sent at once if it has few records; otherwise only its size
 * is told and the client fetches it in chunks, then frees it.
 */
#include "tests/sim/zk/zk_simulator.h"

#include <algorithm>

#include "server/terminals/zk/zk_packet.h"

namespace sim {

using namespace server::terminals::zk;

namespace {

constexpr uint16_t kSession = 0x3A5C;
constexpr size_t kDataPacket = 1024;

}  // namespace

ZkSimulator::ZkSimulator() : m_endpoint(std::make_unique<SimTcpEndpoint>(*this)) {}

ZkSimulator::~ZkSimulator() {
    m_endpoint->stop();
}

void ZkSimulator::addPunch(const std::string& userId, const protocol::CivilDateTime& when) {
    // The record starts as zeros and is filled in place: the user id, cut to 10 characters, from
    // byte 2, and the time in bytes 27 to 30. Each replace puts in as many bytes as it takes out,
    // or the later fields would shift.
    std::string record(kRecordSize, '\0');
    record.replace(2, std::min<size_t>(userId.size(), 10), userId.substr(0, 10));
    std::string time;
    appendLe32(time, encodeZkTime(when));
    record.replace(27, 4, time);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(std::move(record));
}

void ZkSimulator::addPunches(int count, int64_t firstCard) {
    for (int i = 0; i < count; ++i) {
        // One punch a minute from 4 March 2024, 00:00, on consecutive cards: i = 1500 gives day 4
        // + 1 = 5 and minute 60, so 01:00. Up to 40320 punches (28 days) stay within March. No
        // lock is taken here, because addPunch takes it for each one.
        const int minutes = i % (24 * 60);
        addPunch(std::to_string(firstCard + i),
                 {2024, 3, 4 + i / (24 * 60), minutes / 60, minutes % 60, 0, 0});
    }
}

void ZkSimulator::setUnauthorized(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unauthorized = on;
}

void ZkSimulator::setInlineLimit(size_t records) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inlineLimit = records;
}

size_t ZkSimulator::logSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.size();
}
int ZkSimulator::clears() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clears;
}
int ZkSimulator::chunkReads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_chunkReads;
}
int ZkSimulator::frees() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frees;
}
bool ZkSimulator::enabled() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_enabled;
}
int ZkSimulator::disables() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_disables;
}
protocol::CivilDateTime ZkSimulator::clock() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clock;
}
std::vector<uint16_t> ZkSimulator::commands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

// Takes no lock, so the caller must hold m_mutex, as handle does. The log's size in bytes comes
// first, as four bytes that do not count themselves; an empty log is just those four.
std::string ZkSimulator::LogBytes() const {
    std::string out;
    appendLe32(out, static_cast<uint32_t>(m_records.size() * kRecordSize));
    for (const std::string& record : m_records) out += record;
    return out;
}

size_t ZkSimulator::handle(std::string_view input, std::string& answer) {
    if (input.size() < 8) return 0;
    const auto length = zkBodyLength(input);
    // Without a length there is no telling where the next packet would start, so the whole input
    // is given up.
    if (!length) return input.size();  // not ours: drop it all
    const size_t total = 8 + size_t{*length};
    if (input.size() < total) return 0;
    const auto packet = parseZkPacket(input.substr(0, total));
    // A packet that does not parse is skipped by its length, with no answer and no entry in
    // m_commands.
    if (!packet) return total;

    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.push_back(packet->code);
    const uint16_t reply = packet->reply;
    // Appends, so one request can be answered by several packets; all carry the request's own
    // reply number.
    auto send = [&](uint16_t code, std::string_view data = {}) {
        answer += buildZkPacket(code, kSession, reply, data);
    };
    if (m_unauthorized) {
        if (packet->code != kCmdExit) send(kReplyUnauthorized);
        return total;
    }
    switch (packet->code) {
        case kCmdConnect:
            send(kReplyOk);
            break;
        case kCmdOption:
            // The length is given so that the closing zero byte is sent too: 15 characters and the
            // zero make 16.
            send(kReplyOk, std::string_view("~ZKFPVersion=10\0", 16));
            break;
        case kCmdDisable:
            m_enabled = false;
            ++m_disables;
            send(kReplyOk);
            break;
        case kCmdEnable:
            m_enabled = true;
            send(kReplyOk);
            break;
        case kCmdGetTime: {
            std::string data;
            appendLe32(data, encodeZkTime(m_clock));
            send(kReplyOk, data);
            break;
        }
        case kCmdSetTime:
            if (packet->data.size() == 4) m_clock = decodeZkTime(readLe32(packet->data, 0));
            send(kReplyOk);
            break;
        case kCmdReadAttendance:
            // Chunks are cut from this copy, so punches added while the client is reading do not
            // move the offsets.
            m_snapshot = LogBytes();
            m_snapshotRecords = m_records.size();
            if (m_records.size() <= m_inlineLimit) {
                send(kReplyData, m_snapshot);
            } else {
                std::string data(1, '\0');
                // The size told includes the four leading size bytes of LogBytes, as the client's
                // offsets count from there.
                appendLe32(data, static_cast<uint32_t>(m_snapshot.size()));
                send(kReplyOk, data);
            }
            break;
        case kCmdReadChunk: {
            if (packet->data.size() < 8) {
                send(kReplyUnauthorized);
                break;
            }
            ++m_chunkReads;
            const uint32_t start = readLe32(packet->data, 0);
            const uint32_t size = readLe32(packet->data, 4);
            // A start past the end gives an empty chunk instead of the exception substr would
            // throw; a size reaching too far is cut at the end.
            const std::string chunk =
                start < m_snapshot.size() ? m_snapshot.substr(start, size) : std::string();
            std::string announce;
            appendLe32(announce, static_cast<uint32_t>(chunk.size()));
            send(kReplyPrepareData, announce);
            // 2500 bytes go out as packets of 1024, 1024 and 452. An empty chunk sends no data
            // packet, just the announced 0 and the final OK.
            for (size_t at = 0; at < chunk.size(); at += kDataPacket)
                send(kReplyData, std::string_view(chunk).substr(at, kDataPacket));
            send(kReplyOk);
            break;
        }
        case kCmdFreeData:
            ++m_frees;
            m_snapshot.clear();
            send(kReplyOk);
            break;
        case kCmdClearAttendance:
            ++m_clears;
            // Empties the live log, including punches added after the last snapshot; the snapshot
            // itself stays until it is freed or replaced.
            m_records.clear();
            send(kReplyOk);
            break;
        case kCmdExit:
            break;
        default:
            send(kReplyUnauthorized);
            break;
    }
    return total;
}

}  // namespace sim
