#pragma once
// The frames of the Optima access-control terminals: ASCII text, every
// number as upper-case hex pairs, ended by CR LF on the line:
//
//   "S" type(1 hex digit) length(2) address(2) data(2k) checksum(2)
//
// length = k + 2 (address, data and checksum bytes); checksum = 255 minus
// the low byte of the sum of the length, address and data bytes (a pair
// that is not hex counts 67). The address is the clock number, 0..100.
//
// Requests (type, data):  status 0 "00"; read clock 0 "01"; set clock 3
// "01" + hh nn ss dd mm yy weekday(1 = Monday); set address 3 "FF" +
// serial(4 hex digits) + new address (sent to address 0); first event 5
// "55"; next event 5 "FF" (the one before is taken off the terminal); stop
// reading 5 "05"; end of events 5 "F5" (the last one is taken off).
// Replies carry, from the data's first character: status: echo "00" and
// the stored-event count (16 bits); clock: echo "01" + hh nn ss dd mm yy;
// event: card (24 bits) hh nn dd mm yy reader result; set clock / set
// address: "FF" when done.
//
// Over UDP a terminal is woken by the text "H202" + address + "00" + CR LF.
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/date_time.h"

namespace server::terminals::optima {

inline constexpr int kMaxAddress = 100;
inline constexpr std::string_view kAddressRefused = "No existen equipos más alla del numero 100.";

// 255 minus the low byte of the sum of the hex pairs of `pairs`.
int frameChecksum(std::string_view pairs);
// The frame without CR LF; the type's first decimal digit is used. The
// caller keeps address and data within the frame's limits.
std::string buildFrame(int type, int address, std::string_view data);
// The UDP wake-up text, CR LF included.
std::string wakeText(int address);

struct OptimaReply {
    int type = 0;
    int address = 0;
    std::string data;   // hex pairs between address and checksum
    std::string frame;  // the frame as checked, without what came around it
};

// The first frame in `line` (characters before its "S" dropped, anything
// after it ignored): empty when it is cut short, its length is not hex or
// its checksum does not match.
std::optional<OptimaReply> parseReply(std::string_view line);

// --- request data
std::string clockSetData(protocol::DateTime value);
// Empty when the serial number does not fit 16 bits or the address 0..100.
std::string addressSetData(int64_t serialNumber, int newAddress);

// --- reply data
std::optional<int> statusCount(const OptimaReply& reply);
// The terminal's clock, not yet checked to be a date.
std::optional<protocol::CivilDateTime> clockValue(const OptimaReply& reply);
// "FF" at the data's start.
bool isDone(const OptimaReply& reply);

struct OptimaEvent {
    int64_t card = 0;
    protocol::CivilDateTime when;  // seconds 0; not yet checked to be a date
    int reader = 0;
    int result = 0;
};
bool operator==(const OptimaEvent& a, const OptimaEvent& b);
std::optional<OptimaEvent> eventValue(const OptimaReply& reply);

}  // namespace server::terminals::optima
