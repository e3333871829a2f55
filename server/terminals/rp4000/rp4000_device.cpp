/*
 * Talks to terminals that share one line and may push a punch while another exchange is under way.
 * Transact is the centre: it sends a frame if given one, then reads until a frame that is not a
 * punch arrives, passing punches to HandlePunch, which stores and acknowledges them. So reading or
 * setting the clock can also store punches, and DownloadEvents is simply a Transact with nothing
 * to send. m_storeFailed carries a failed store from HandlePunch back to DownloadEvents, on the
 * device doing the reading.
 */
#include "server/terminals/rp4000/rp4000_device.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "server/terminals/multi_clock_connection.h"

namespace server::terminals::rp4000 {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

TMultiClockDevice_RP4000::TMultiClockDevice_RP4000(int32_t clockNumber)
    : TMultiClockDevice(clockNumber) {}

std::optional<int> TMultiClockDevice_RP4000::Address() {
    // The address must lie between 0 and 255, so clock 256 is logged and gets no address, and the
    // clock commands then stop before sending anything.
    if (ClockNumber() < 0 || ClockNumber() > 255) {
        CommLog(2, "El numero de reloj " + std::to_string(ClockNumber()) +
                       " no cabe en la direccion de un RP4000");
        return std::nullopt;
    }
    return ClockNumber();
}

bool TMultiClockDevice_RP4000::SendFrame(const Rp4000Frame& frame) {
    TMultiClockConnection* connection = Connection();
    return connection && connection->Send(encodeRp4000Frame(frame) + std::string(kLineEnd));
}

std::optional<Rp4000Frame> TMultiClockDevice_RP4000::Transact(
    const std::optional<Rp4000Frame>& request, Milliseconds wait) {
    TMultiClockConnection* connection = Connection();
    if (!connection) return std::nullopt;
    if (request) {
        if (!SendFrame(*request)) return std::nullopt;
        std::this_thread::yield();
    }
    // `wait` limits one read, while this deadline limits the whole exchange; without it, a line
    // that keeps delivering punches could hold the loop. With 300 ms left and a wait of 1000, the
    // read gets 300.
    const auto deadline = Clock::now() + m_timing.transaction;
    for (;;) {
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
        if (left <= Milliseconds::zero()) return std::nullopt;
        std::string line;
        connection->ReceiveTerminated(std::min(wait, left), kLineEnd, line);
        std::string error;
        std::optional<Rp4000Frame> frame = parseRp4000Frame(line, &error);
        if (!frame) {
            // Silence, or a line that is not a frame: it is not stored, not
            // acknowledged (the terminal pushes its punch again), and ends
            // the read.
            if (!error.empty()) CommLog(2, "Trama rechazada (" + error + ")");
            return std::nullopt;
        }
        // The contact is credited to the terminal the frame names, or to the reading device when
        // that address is not on this line.
        TMultiClockDevice_RP4000* from = LineTerminal(frame->address);
        (from ? from : this)->InfoChanged(Now());
        // The frame is returned whoever sent it, so the caller must check its type and address.
        if (frame->type != kTypePunch) return frame;
        HandlePunch(*frame);
    }
}

TMultiClockDevice_RP4000* TMultiClockDevice_RP4000::LineTerminal(int address) {
    // This device is tried first, so its own address is found even without a connection.
    if (ClockNumber() == address) return this;
    TMultiClockConnection* connection = Connection();
    if (!connection) return nullptr;
    for (int i = 0; i < connection->DeviceCount(); ++i) {
        // The cast passes over devices of other drivers on the same connection, whose numbers must
        // not match here.
        auto* other = dynamic_cast<TMultiClockDevice_RP4000*>(connection->DeviceAt(i));
        if (other && other->ClockNumber() == address) return other;
    }
    return nullptr;
}

void TMultiClockDevice_RP4000::HandlePunch(const Rp4000Frame& frame) {
    CommLog(2, "Fichada recibida del reloj " + std::to_string(frame.address) + ": " +
                   rp4000Hex(frame.data));
    TMultiClockDevice_RP4000* terminal = LineTerminal(frame.address);
    if (!terminal) {
        // Not a terminal of ours: it keeps its punch until it is configured.
        CommLog(2, "El reloj " + std::to_string(frame.address) +
                       " no esta configurado en esta linea; la fichada queda en el reloj");
        return;
    }
    const StoreOutcome outcome = terminal->StorePunch(frame.data);
    // The punch is stored through the terminal that owns it, but the flag is set on this device,
    // because its DownloadEvents is the one that reads it. A refused punch does not set it.
    if (outcome == StoreOutcome::Failed) m_storeFailed = true;
    const uint8_t ack = outcome == StoreOutcome::Stored ? kAckStored : kAckNotStored;
    // Sent only after the store has finished, so the terminal is not told a punch is stored before
    // it is. Refused and failed punches get the same answer.
    SendFrame({kTypeAck, frame.address, std::string(1, static_cast<char>(ack))});
}

TMultiClockDevice_RP4000::StoreOutcome TMultiClockDevice_RP4000::StorePunch(std::string_view data) {
    std::string error;
    const std::optional<Rp4000Punch> punch = decodeRp4000Punch(data, &error);
    if (!punch) {
        CommLog(2, "Fichada rechazada (" + error + ")");
        return StoreOutcome::Refused;
    }
    // An exception is turned into Failed here; if it escaped, it would leave HandlePunch before
    // the acknowledgement is sent.
    try {
        return PostAccess(punch->when, punch->card) ? StoreOutcome::Stored : StoreOutcome::Failed;
    } catch (const std::exception& e) {
        CommLog(2, std::string("No se pudo guardar la fichada: ") + e.what());
        return StoreOutcome::Failed;
    }
}

bool TMultiClockDevice_RP4000::StoreEvent(std::string_view data) {
    return StorePunch(data) == StoreOutcome::Stored;
}

bool TMultiClockDevice_RP4000::DownloadEvents() {
    TMultiClockConnection* connection = Connection();
    ClockTransport* line = connection ? connection->Transport() : nullptr;
    if (!line || !line->isOpen()) return false;
    // Cleared before listening so that a failure left by an earlier exchange, such as a clock
    // reading, does not count against this download.
    m_storeFailed = false;
    Transact(std::nullopt, m_timing.listen);
    // Silence is a success: only a punch that could not be stored makes the download fail.
    return !m_storeFailed;
}

bool TMultiClockDevice_RP4000::GetDateTime(protocol::DateTime& value) {
    const std::optional<int> address = Address();
    if (!address) return false;
    // The request goes out with address 0 instead of this terminal's own, so the address in the
    // reply is what shows who answered.
    const std::optional<Rp4000Frame> reply =
        Transact(Rp4000Frame{kTypeRequest, 0, std::string(1, static_cast<char>(kRequestClock))},
                 m_timing.reply);
    // The reading: type 4, length 0A, this terminal's address, data 01 + the clock.
    if (!reply || reply->type != kTypeReply || reply->address != *address ||
        reply->data.size() != 8) {
        return false;
    }
    const std::optional<protocol::DateTime> clock = decodeRp4000Clock(reply->data);
    if (!clock) {
        CommLog(2, "Lectura de reloj con fecha imposible");
        return false;
    }
    // Written only after all checks, so the caller's value is untouched on failure.
    value = *clock;
    return true;
}

bool TMultiClockDevice_RP4000::SetDateTime(protocol::DateTime value) {
    CommLog(2, "Inicio SetDateTime RP4000");
    const std::optional<int> address = Address();
    const std::optional<std::string> data = encodeRp4000Clock(value);
    // Both are checked before anything is sent: no frame goes out for a number outside the address
    // range or a date the encoder refuses.
    if (!address || !data) return false;
    const std::optional<Rp4000Frame> reply =
        Transact(Rp4000Frame{kTypeSetClock, *address, *data}, m_timing.reply);
    // The whole frame is compared, so another terminal's acknowledgement, or one that says not
    // stored, gives false.
    return reply &&
           *reply == Rp4000Frame{kTypeAck, *address, std::string(1, static_cast<char>(kAckStored))};
}

}  // namespace server::terminals::rp4000
