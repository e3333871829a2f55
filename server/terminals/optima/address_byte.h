#pragma once
// Sends the 9-bit address byte that wakes one terminal on a shared serial
// line (see nine_bit_framing.h), in one of two forms:
//  - Parity: the line is a SerialTransport kept at space parity; it is
//    switched to mark parity for the one byte and back, with a pause before
//    and after each switch so that no byte goes out with the wrong ninth bit.
//  - Marked: the byte is written in its marked form (FF 00 <byte>), for a
//    line that carries no ninth bit (a pseudo-terminal standing for the line).
// Threads: the caller holds the line (the connection's device lock).

#include <cstdint>

#include "server/terminals/clock_transport.h"

namespace server::terminals::optima {

enum class AddressByteForm : uint8_t { Parity, Marked };

// False when the line is not open, is not a serial line (Parity), a switch
// was refused or the write failed. The line is back at space parity after
// a Parity send, whatever its outcome.
bool sendAddressByte(ClockTransport& line, uint8_t address, AddressByteForm form,
                     Milliseconds settle);

}  // namespace server::terminals::optima
