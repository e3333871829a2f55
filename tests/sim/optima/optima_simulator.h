#pragma once
// A line of simulated Optima terminals (see optima_frames.h): several
// terminals, each with its address, serial number, clock and stored events,
// behind one endpoint: a UDP endpoint (a converter in front of the
// terminals; a terminal is woken by "H202" + address + "00") or a
// pseudo-terminal standing for the 9-bit serial line (woken by its address
// byte in the marked form FF 00 <address>, see nine_bit_framing.h). Only
// the terminal woken last answers, and only to frames of its own address;
// a frame to address 0 (set address) is answered by the terminal whose
// serial number it names.
//
// Events: "55" shows the oldest event; "FF" takes the shown one off and
// shows the next; "F5" takes the shown one off; "05" takes nothing off.
//
// Faults per terminal and request data: a request lost before the terminal
// saw it, a reply lost after the terminal acted, replies sent late. The
// serial line can echo what the driver sent.
//
// Threads: the endpoint's thread calls handle(); tests script and read
// from theirs (locked).

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/date_time.h"
#include "tests/sim/sim_protocol.h"

namespace sim {

struct OptimaSimEvent {
    int64_t card = 0;
    protocol::CivilDateTime when;
    int reader = 1;
    int result = 0;
};

class OptimaSimProtocol final : public SimProtocol {
  public:
    enum class Line { Udp, Serial };
    explicit OptimaSimProtocol(Line line) : m_line(line) {}

    size_t handle(std::string_view input, std::string& answer) override;

    void addTerminal(int address, int serialNumber = 0);
    void addEvent(int address, OptimaSimEvent event);
    // Events still on the terminal, and how many were taken off.
    size_t eventsLeft(int address);
    int eventsTaken(int address);
    void setClockOffset(int address, std::chrono::milliseconds offset);
    std::chrono::milliseconds clockOffset(int address);
    // The address of the terminal with that serial number, or -1.
    int addressOfSerial(int serialNumber);

    // The next `count` requests with `data` to `address` are lost before
    // the terminal sees them / are acted on and their replies lost.
    void loseRequests(int address, std::string data, int count);
    void loseReplies(int address, std::string data, int count);
    // From the n-th frame to `address` on (counted from 1), every request
    // is lost, or acted on with its reply lost; n = 0 ends it.
    void silenceFrom(int address, int n, bool acted);
    // Replies of `address` wait this long (the endpoint's thread sleeps).
    void delayReplies(int address, std::chrono::milliseconds delay);
    void setEcho(bool echo);
    // Everything received, byte for byte: wake-ups (UDP texts or marked
    // address bytes) and frames with their CR LF.
    std::vector<std::string> received();

  private:
    struct Terminal {
        int serialNumber = 0;
        std::deque<OptimaSimEvent> events;
        bool shown = false;
        int taken = 0;
        std::chrono::milliseconds offset{0};
        std::chrono::milliseconds delay{0};
        std::map<std::string, int> lostRequests;
        std::map<std::string, int> lostReplies;
        int frames = 0;
        int silentFrom = 0;
        bool silentActs = false;
    };
    // The reply data for one request, or nothing; needs m_mutex.
    bool act(Terminal& terminal, int type, const std::string& data, std::string& replyData,
             int& replyAddress, int address);
    std::string answerFrame(const std::string& line);

    const Line m_line;
    std::mutex m_mutex;
    std::map<int, Terminal> m_terminals;  // by address; guarded by m_mutex
    int m_selected = -1;                  // guarded by m_mutex
    bool m_echo = false;                  // guarded by m_mutex
    std::vector<std::string> m_received;  // guarded by m_mutex
};

}  // namespace sim
