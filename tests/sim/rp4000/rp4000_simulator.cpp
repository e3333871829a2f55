/*
 * Plays several terminals on one serial line, with their state behind one mutex. handle() takes
 * one CR LF line at a time and answer() replies for the terminals it concerns, while unsolicited()
 * sends scripted lines first and then unread punches. The two meet in the awaiting flag:
 * unsolicited() sets it with a push, and answer() clears it and marks the punch read when
 * kAckStored arrives for that address.
 */
#include "tests/sim/rp4000/rp4000_simulator.h"

#include "server/terminals/rp4000/rp4000_frames.h"

namespace sim {

using namespace server::terminals::rp4000;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr size_t kLongestLine = 1024;  // past this without CR LF: noise, dropped

std::string line(const Rp4000Frame& frame) {
    return encodeRp4000Frame(frame) + "\r\n";
}

// Takes ints so that constants and clock fields can be mixed; each is cut to one byte.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

}  // namespace

Rp4000Simulator::Rp4000Simulator(std::vector<int> addresses) {
    for (int address : addresses) {
        // Held by pointer, so a terminal keeps its place in memory for the references that
        // terminal() hands out.
        auto terminal = std::make_unique<Terminal>();
        terminal->address = address;
        m_terminals.push_back(std::move(terminal));
    }
    // Created last, because its thread starts at once and may call handle() while the constructor
    // is still running.
    m_endpoint = std::make_unique<SimPtyEndpoint>(*this);
}

Rp4000Simulator::~Rp4000Simulator() {
    // Ends the thread before the members it uses are destroyed.
    m_endpoint->stop();
}

// The address must be one given to the constructor, as find() returns null for others. The lock
// covers the lookup only, not later use of the state.
SimTerminalState& Rp4000Simulator::terminal(int address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return find(address)->state;
}

Rp4000Simulator::Terminal* Rp4000Simulator::find(int address) {
    for (auto& terminal : m_terminals) {
        if (terminal->address == address) return terminal.get();
    }
    return nullptr;
}

void Rp4000Simulator::startPushing() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pushing = true;
}

void Rp4000Simulator::pushLine(std::string text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(std::move(text));
}

// Read on each pass, so a new delay also applies to a push already waiting for its
// acknowledgement.
void Rp4000Simulator::setRepushAfter(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_repushAfter = delay;
}

void Rp4000Simulator::setEcho(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_echo = on;
}

std::vector<std::string> Rp4000Simulator::received() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::vector<std::pair<int, int>> Rp4000Simulator::acks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_acks;
}

std::vector<std::string> Rp4000Simulator::pushed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pushed;
}

// Returns 0 for an unfinished line, so that the caller keeps it and adds to it.
size_t Rp4000Simulator::handle(std::string_view input, std::string& out) {
    const size_t end = input.find("\r\n");
    if (end == std::string_view::npos) return input.size() > kLongestLine ? input.size() : 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string_view text = input.substr(0, end);
    m_received.emplace_back(text);
    // Echoed before parsing, so lines that are no valid frame come back too.
    if (m_echo) out += std::string(text) + "\r\n";
    answer(text, out);
    return end + 2;
}

void Rp4000Simulator::answer(std::string_view text, std::string& out) {
    const std::optional<Rp4000Frame> frame = parseRp4000Frame(text);
    if (!frame) return;  // a terminal ignores what it cannot read
    // Empty data gives -1, which equals no byte value. The cast to uint8_t keeps bytes from 0x80
    // up from turning negative.
    const auto firstByte = [&] {
        return frame->data.empty() ? -1 : static_cast<uint8_t>(frame->data[0]);
    };
    switch (frame->type) {
        case kTypeRequest:
            // A request is taken only at address 0, and each terminal then answers with a frame of
            // its own.
            if (frame->address != 0) return;
            for (auto& terminal : m_terminals) {
                if (firstByte() == kRequestClock) {
                    // One reading serves all fields, so the weekday and the time cannot fall on
                    // different sides of midnight.
                    const protocol::DateTime clock = terminal->state.clock();
                    const protocol::CivilDateTime c = clock.civil();
                    out += line({kTypeReply, terminal->address,
                                 bytes({kRequestClock, c.hour, c.minute, c.second, c.day, c.month,
                                        c.year - 2000, clock.dayOfWeek()})});
                } else if (firstByte() == kRequestIdentify) {
                    out +=
                        line({kTypeReply, terminal->address, bytes({kRequestIdentify, 0x40, 0})});
                }
            }
            return;
        case kTypeSetClock: {
            Terminal* terminal = find(frame->address);
            const std::string& d = frame->data;
            // After the kind byte come hour, minute, second, day, month and the year from 2000.
            // The eighth byte is required but not read.
            if (!terminal || d.size() != 8 || firstByte() != kRequestClock) return;
            protocol::DateTime value;
            const auto at = [&](size_t i) { return static_cast<int>(static_cast<uint8_t>(d[i])); };
            // An impossible date gets no acknowledgement and leaves the clock alone.
            if (!protocol::DateTime::tryFromCivil(
                    {2000 + at(6), at(5), at(4), at(1), at(2), at(3), 0}, value)) {
                return;
            }
            terminal->state.setClock(value);
            out += line({kTypeAck, terminal->address, bytes({kAckStored})});
            return;
        }
        case kTypeAck: {
            // Recorded before any check, so acks() also shows acknowledgements for unknown
            // addresses, and -1 for one without data.
            m_acks.emplace_back(frame->address, firstByte());
            Terminal* terminal = find(frame->address);
            // Requiring awaiting keeps a repeated acknowledgement from marking a second punch
            // read. With any other value the flag stays set and the punch is due again after the
            // delay.
            if (terminal && terminal->awaiting && firstByte() == kAckStored) {
                terminal->state.markRead(1);
                terminal->awaiting = false;
            }
            return;
        }
        default:
            return;
    }
}

// Sends at most one line per call.
void Rp4000Simulator::unsolicited(std::string& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Scripted lines need neither startPushing() nor a free line; they go out even while a push is
    // outstanding.
    if (!m_lines.empty()) {
        m_pushed.push_back(m_lines.front());
        out += m_lines.front() + "\r\n";
        m_lines.pop_front();
        return;
    }
    if (!m_pushing) return;
    const auto now = SteadyClock::now();
    for (auto& terminal : m_terminals) {
        // One fresh push holds back the whole line: with the default 5000 ms, a push at 0 ms
        // blocks the others until 5000 ms unless it is acknowledged.
        if (terminal->awaiting && now - terminal->pushedAt < m_repushAfter) return;
    }
    // The search begins at the first terminal each time, so after a timeout an earlier terminal
    // with unread punches goes before the one that was waiting.
    for (auto& terminal : m_terminals) {
        const std::vector<SimPunch> unread = terminal->state.unread();
        if (unread.empty()) continue;
        const std::string text =
            encodeRp4000Frame({kTypePunch, terminal->address,
                               encodeRp4000Punch(unread.front().card, unread.front().when)});
        m_pushed.push_back(text);
        out += text + "\r\n";
        // The punch stays unread here; only the acknowledgement removes it, which is what makes
        // the repeat possible.
        terminal->awaiting = true;
        terminal->pushedAt = now;
        return;
    }
}

}  // namespace sim
