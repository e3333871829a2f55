// The 9-bit address byte on a serial line.

#include "server/terminals/optima/address_byte.h"

#include <thread>

#include "server/terminals/optima/nine_bit_framing.h"
#include "server/terminals/serial_transport.h"

namespace server::terminals::optima {

namespace {

// The flush and the last pause run even when the switch is refused. Each call costs three settle
// times, so a complete Parity send waits seven.
bool switchParity(SerialTransport& line, SerialParity parity, Milliseconds settle) {
    std::this_thread::sleep_for(settle);
    const bool ok = line.setParity(parity);
    std::this_thread::sleep_for(settle);
    line.flush();
    std::this_thread::sleep_for(settle);
    return ok;
}

}  // namespace

bool sendAddressByte(ClockTransport& line, uint8_t address, AddressByteForm form,
                     Milliseconds settle) {
    if (!line.isOpen()) return false;
    // Address 5 goes out as FF 00 05, with no parity switch or pause.
    if (form == AddressByteForm::Marked) return line.send(markedWords({{address, true}}));
    // Parity can only be switched on a SerialTransport, so other transports are refused before
    // anything is sent.
    auto* serial = dynamic_cast<SerialTransport*>(&line);
    if (!serial) return false;
    serial->flush();
    bool ok = switchParity(*serial, SerialParity::Mark, settle);
    if (ok) {
        ok = serial->send(std::string(1, static_cast<char>(address)));
        std::this_thread::sleep_for(settle);
        serial->flush();
    }
    // The switch stands left of && so that it runs even after a failure; swapping the operands
    // could leave the line at mark parity.
    return switchParity(*serial, SerialParity::Space, settle) && ok;
}

}  // namespace server::terminals::optima
