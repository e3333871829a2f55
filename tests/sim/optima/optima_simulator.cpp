/*
 * Plays several terminals that share one line, kept in a table by address. handle() cuts a wake-up
 * or a frame off the input: a wake-up only changes the selected address, while a frame goes to
 * answerFrame(), which picks the terminal, applies the scripted losses and has act() change its
 * state and form the reply data. The scripting calls and the endpoint's thread share this state
 * under m_mutex. The mutex is not recursive, so act() runs with it held and must not lock it
 * again.
 */
#include "tests/sim/optima/optima_simulator.h"

#include <thread>

#include "server/terminals/optima/nine_bit_framing.h"
#include "server/terminals/optima/optima_frames.h"

namespace sim {

namespace {

using server::terminals::optima::buildFrame;
using server::terminals::optima::parseReply;

// Keeps only the low eight bits, so callers can pass shifted values unmasked: 0x1234 gives "34".
std::string hex2(int value) {
    static constexpr const char* kDigits = "0123456789ABCDEF";
    return {kDigits[(value >> 4) & 15], kDigits[value & 15]};
}

// A text too short for the pair gives -1, which no real pair (0 to 255) can equal.
int pairValue(const std::string& text, size_t at) {
    return at + 2 <= text.size() ? std::stoi(text.substr(at, 2), nullptr, 16) : -1;
}

// Uses up one scripted loss for exactly this request data. A used-up entry stays in the map at 0,
// which counts as no loss.
bool takeOne(std::map<std::string, int>& faults, const std::string& data) {
    auto it = faults.find(data);
    if (it == faults.end() || it->second <= 0) return false;
    --it->second;
    return true;
}

// Ten hex pairs, the card's low 24 bits first with the high byte leading. The seconds of the event
// are not sent.
std::string eventData(const OptimaSimEvent& e) {
    const auto& w = e.when;
    return hex2(static_cast<int>(e.card >> 16)) + hex2(static_cast<int>(e.card >> 8)) +
           hex2(static_cast<int>(e.card)) + hex2(w.hour) + hex2(w.minute) + hex2(w.day) +
           hex2(w.month) + hex2(w.year - 2000) + hex2(e.reader) + hex2(e.result);
}

}  // namespace

// Returns how many bytes were used; 0 asks the caller to keep the input and call again with more.
size_t OptimaSimProtocol::handle(std::string_view input, std::string& answer) {
    if (m_line == Line::Udp) {
        // One datagram, one request.
        const std::string text(input);
        // "H2020500" selects address 5. A wake-up gets no answer, so the driver learns only from
        // the next frame whether a terminal is there.
        if (text.rfind("H202", 0) == 0 && text.size() >= 8) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_selected = pairValue(text, 4);
            m_received.push_back(text);
        } else {
            // Called without the lock, because answerFrame() takes m_mutex itself.
            answer = answerFrame(text);
        }
        return input.size();
    }
    if (!input.empty() && input[0] == '\xFF') {
        // The marked address may arrive in pieces; wait for all three bytes.
        if (input.size() < 3) return 0;
        server::terminals::optima::NineBitDecoder decoder;
        decoder.feed(input.substr(0, 3));
        const auto words = decoder.take();
        if (words.size() == 1 && words[0].address) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_selected = words[0].value;
            m_received.push_back(std::string(input.substr(0, 3)));
            return 3;
        }
        // Dropping just this byte lets the next call look for a wake-up or a frame right behind
        // it.
        return 1;  // a stray FF
    }
    const size_t end = input.find("\r\n");
    if (end == std::string_view::npos) return 0;
    const std::string line(input.substr(0, end + 2));
    {
        // The lock ends with this block, before answerFrame() locks again.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_echo) answer = line;
    }
    // Appended, so that an echo comes before the reply. With echo on, the driver gets its line
    // back even when no terminal replies.
    answer += answerFrame(line);
    return end + 2;
}

// The checks run in a fixed order: silence, lost request, action, lost reply. A request that a
// silent terminal ignores therefore does not use up a scripted loss.
std::string OptimaSimProtocol::answerFrame(const std::string& line) {
    std::chrono::milliseconds delay{0};
    std::string reply;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before parsing, so received() also shows lines that are no valid frame.
        m_received.push_back(line);
        const auto frame = parseReply(line);
        if (!frame) return {};
        int address = frame->address;
        // Address 0 counts only after a wake-up of address 255. The serial number is the second
        // and third pair, high byte first: "FF123407" names 0x12 * 256 + 0x34 = 4660. If none
        // matches, the address stays 0.
        if (address == 0 && m_selected == 255) {
            const int serial = pairValue(frame->data, 2) * 256 + pairValue(frame->data, 4);
            for (auto& [a, t] : m_terminals) {
                if (t.serialNumber == serial) address = a;
            }
        } else if (address != m_selected) {
            return {};
        }
        // Looked up with find(), since [] would create a terminal for an unknown address.
        auto it = m_terminals.find(address);
        if (it == m_terminals.end()) return {};
        Terminal& terminal = it->second;
        // Frames are counted only while silentFrom is set. With silentFrom 3, the first two are
        // handled normally and the third is the first silent one.
        const bool silent = terminal.silentFrom > 0 && ++terminal.frames >= terminal.silentFrom;
        if (silent && !terminal.silentActs) return {};
        if (takeOne(terminal.lostRequests, frame->data)) return {};
        std::string data;
        int replyAddress = address;
        if (!act(terminal, frame->type, frame->data, data, replyAddress, address)) return {};
        if (silent || takeOne(terminal.lostReplies, frame->data)) return {};
        // act() accepts only types 0, 3 and 5, so 6 is the answer to type 5.
        const int replyType = frame->type == 0 ? 4 : frame->type == 3 ? 9 : 6;
        reply = buildFrame(replyType, replyAddress, data) + "\r\n";
        delay = terminal.delay;
    }
    // Sleeps after the lock is released, so tests can go on scripting and reading while a reply is
    // late.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return reply;
}

// False means that no reply goes out, not that nothing changed: "F5" takes an event off and still
// returns false.
bool OptimaSimProtocol::act(Terminal& terminal, int type, const std::string& data,
                            std::string& replyData, int& replyAddress, int address) {
    // The event counts as shown even if its reply is then lost. Repeating "FF" after such a loss
    // takes off an event the driver never received.
    const auto showFront = [&] {
        terminal.shown = !terminal.events.empty();
        replyData = terminal.shown ? eventData(terminal.events.front()) : "00";
    };
    // Removes the front event only if it was shown, so an "FF" with no "55" before it loses
    // nothing. New events join at the back and leave the shown one in front.
    const auto takeShown = [&] {
        if (terminal.shown && !terminal.events.empty()) {
            terminal.events.pop_front();
            ++terminal.taken;
        }
        terminal.shown = false;
    };
    // The count goes out as two bytes, high byte first: 300 events give "00012C".
    if (type == 0 && data == "00") {
        const int n = static_cast<int>(terminal.events.size());
        replyData = "00" + hex2(n >> 8) + hex2(n);
        return true;
    }
    if (type == 0 && data == "01") {
        const auto now = protocol::DateTime::fromMilliseconds(
            protocol::DateTime::now().milliseconds() + terminal.offset.count());
        const auto c = now.civil();
        replyData = "01" + hex2(c.hour) + hex2(c.minute) + hex2(c.second) + hex2(c.day) +
                    hex2(c.month) + hex2(c.year - 2000);
        return true;
    }
    // "010E1E0005031800" sets 2024-03-05 14:30:00. The last pair must be present but is not read.
    if (type == 3 && data.rfind("01", 0) == 0 && data.size() == 16) {
        protocol::CivilDateTime c{2000 + pairValue(data, 12), pairValue(data, 10),
                                  pairValue(data, 8),         pairValue(data, 2),
                                  pairValue(data, 4),         pairValue(data, 6)};
        protocol::DateTime value;
        // An impossible date gets no reply and leaves the clock as it was.
        if (!protocol::DateTime::tryFromCivil(c, value)) return false;
        // Only the difference from the host clock is stored, so the terminal's clock runs on by
        // itself.
        terminal.offset = std::chrono::milliseconds(value.milliseconds() -
                                                    protocol::DateTime::now().milliseconds());
        replyData = "FF";
        return true;
    }
    if (type == 3 && data.rfind("FF", 0) == 0 && data.size() == 8) {
        const int newAddress = pairValue(data, 6);
        Terminal moved = std::move(terminal);
        m_terminals.erase(address);
        m_terminals[newAddress] = std::move(moved);
        // The driver must expect this reply from the new address, not the one it wrote to.
        replyAddress = newAddress;
        replyData = "FF";
        return true;
    }
    if (type == 5 && data == "55") {
        showFront();
        return true;
    }
    if (type == 5 && data == "FF") {
        takeShown();
        showFront();
        return true;
    }
    if (type == 5 && data == "F5") {
        takeShown();
        return false;
    }
    // With the event no longer shown, a following "FF" shows it again instead of taking it off.
    if (type == 5 && data == "05") {
        terminal.shown = false;
        return false;
    }
    return false;
}

// Calling this for an existing address changes only the serial number; its events and faults stay.
void OptimaSimProtocol::addTerminal(int address, int serialNumber) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_terminals[address].serialNumber = serialNumber;
}

void OptimaSimProtocol::addEvent(int address, OptimaSimEvent event) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_terminals[address].events.push_back(event);
}

// Here and in the other calls that use [], an address not yet known gets a terminal with default
// values.
size_t OptimaSimProtocol::eventsLeft(int address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_terminals[address].events.size();
}

int OptimaSimProtocol::eventsTaken(int address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_terminals[address].taken;
}

void OptimaSimProtocol::setClockOffset(int address, std::chrono::milliseconds offset) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_terminals[address].offset = offset;
}

std::chrono::milliseconds OptimaSimProtocol::clockOffset(int address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_terminals[address].offset;
}

// If two terminals have the same serial number, the lower address is returned.
int OptimaSimProtocol::addressOfSerial(int serialNumber) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [address, terminal] : m_terminals) {
        if (terminal.serialNumber == serialNumber) return address;
    }
    return -1;
}

// Replaces any count still left for this data, and 0 ends the loss.
void OptimaSimProtocol::loseRequests(int address, std::string data, int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_terminals[address].lostRequests[std::move(data)] = count;
}

void OptimaSimProtocol::loseReplies(int address, std::string data, int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_terminals[address].lostReplies[std::move(data)] = count;
}

// Counting restarts here, so n = 1 silences the very next frame that reaches this terminal.
void OptimaSimProtocol::silenceFrom(int address, int n, bool acted) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Terminal& terminal = m_terminals[address];
    terminal.silentFrom = n;
    terminal.silentActs = acted;
    terminal.frames = 0;
}

void OptimaSimProtocol::delayReplies(int address, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_terminals[address].delay = delay;
}

void OptimaSimProtocol::setEcho(bool echo) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_echo = echo;
}

std::vector<std::string> OptimaSimProtocol::received() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

}  // namespace sim
