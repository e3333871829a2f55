#pragma once
// The frames of RP4000 terminals on a serial line, shared by the driver,
// the port scan and the tests' simulator.
//
// A frame is one line of ASCII text ended by CR LF, every number written
// as upper-case hexadecimal digits:
//
//   S <type: 1 digit> <length: 2> <address: 2> <data: 2 per byte> <checksum: 2>
//
// The length counts the bytes after it (address, data, checksum); the
// checksum is 255 minus the low byte of the sum of the length, address and
// data bytes. The address is the terminal's clock number (00 for the
// requests every terminal of the line answers). Example: terminal 1
// pushing card 291 at 2024-05-21 08:30 sends S20A01000123081E15051878.
//
// A line that does not parse (no hex, a length that does not match the
// characters, a wrong checksum) is refused as a whole: the parser names
// the reason for the communication log.
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/date_time.h"

namespace server::terminals::rp4000 {

// 4800 baud, 8 data bits, no parity, one stop bit, no flow control.
inline constexpr std::string_view kRp4000Settings = "4800;8;N;0;F;F";

// Frame types.
inline constexpr int kTypeRequest = 0;   // to the line (address 00): data 01 clock, 02 identify
inline constexpr int kTypePunch = 2;     // from a terminal: a punch it holds
inline constexpr int kTypeSetClock = 3;  // to a terminal: 01 + the clock
inline constexpr int kTypeReply = 4;     // from a terminal: 01 clock reading, 02 identity
inline constexpr int kTypeAck = 9;       // both ways: FF done / stored, 00 not

inline constexpr uint8_t kRequestClock = 0x01;
inline constexpr uint8_t kRequestIdentify = 0x02;
inline constexpr uint8_t kAckStored = 0xFF;
inline constexpr uint8_t kAckNotStored = 0x00;

struct Rp4000Frame {
    int type = 0;      // 0..15
    int address = 0;   // 0..255
    std::string data;  // the data bytes (binary), at most 253

    friend bool operator==(const Rp4000Frame&, const Rp4000Frame&) = default;
};

// Bytes as upper-case hex pairs.
std::string rp4000Hex(std::string_view bytes);

// The checksum of the length, address and data bytes.
uint8_t rp4000Checksum(uint8_t length, uint8_t address, std::string_view data);

// The frame's text, without the CR LF. The type and address must be in
// range and the data at most 253 bytes.
std::string encodeRp4000Frame(const Rp4000Frame& frame);

// Reads the frame from a received line: characters before the first "S"
// are line noise and dropped, as is the CR LF at the end. Nothing for an
// empty line (`error` left empty) or when the line is not exactly one
// well-formed frame after its noise (`error` says why).
std::optional<Rp4000Frame> parseRp4000Frame(std::string_view line, std::string* error = nullptr);

// A punch pushed by a terminal (the data of a type-2 frame): card (3
// bytes), hour, minute, day, month, year - 2000, and on some firmware one
// byte more. Nothing, with `error` set, for another length or a time that
// is not a date of 2000..2099.
struct Rp4000Punch {
    int64_t card = 0;
    protocol::DateTime when;
};
std::optional<Rp4000Punch> decodeRp4000Punch(std::string_view data, std::string* error = nullptr);
std::string encodeRp4000Punch(int64_t card, const protocol::CivilDateTime& when);

// The data of a set-clock frame: 01, hour, minute, second, day, month,
// year - 2000, ISO weekday. Nothing for a year outside 2000..2255.
std::optional<std::string> encodeRp4000Clock(protocol::DateTime value);
// The time in a clock reading's data (01, hour, minute, second, day,
// month, year - 2000, one byte more); nothing when it is not a date.
std::optional<protocol::DateTime> decodeRp4000Clock(std::string_view data);

}  // namespace server::terminals::rp4000
