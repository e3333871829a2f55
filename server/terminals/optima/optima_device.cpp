// The Optima driver: wake-up, requests, the event loop.

#include "server/terminals/optima/optima_device.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

#include "protocol/client_server_message.h"
#include "protocol/identifiers.h"
#include "server/terminals/multi_clock_connection.h"
#include "server/terminals/optima/optima_udp.h"

namespace server::terminals::optima {

namespace {

// Used by UdpTarget when the connection's settings text gives no usable port number.
constexpr uint16_t kDefaultUdpPort = 49152;
// Lines read for one serial reply, at most (echoes and strays included).
constexpr int kMaxReplyLines = 8;
// Frames sent on the serial line whose echo is recognised.
constexpr size_t kRememberedFrames = 4;

// The result is a view into the caller's buffer, so that buffer must outlive it. The cast to
// unsigned char keeps bytes above 127 from comparing as negative and being stripped as if they
// were blanks.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// Reduces a value to its leading decimal digit: 27 gives 2, 10 gives 1, 0 gives 0. The sign is
// dropped first, so that the first character is a digit and not a minus.
int firstDecimalDigit(int value) {
    return std::to_string(value < 0 ? -value : value)[0] - '0';
}

std::string eventText(const OptimaEvent& event) {
    const auto& w = event.when;
    return "tarjeta " + std::to_string(event.card) + ", " + std::to_string(w.year) + "/" +
           std::to_string(w.month) + "/" + std::to_string(w.day) + " " + std::to_string(w.hour) +
           ":" + std::to_string(w.minute) + ", lector " + std::to_string(event.reader) +
           ", resultado " + std::to_string(event.result);
}

// A text shorter than the prefix simply compares unequal, so callers need no length check of their
// own.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

TMultiClockDevice_Optima::TMultiClockDevice_Optima(int32_t clockNumber, OptimaLinkOptions options)
    : TMultiClockDevice(clockNumber), m_options(options) {}

// The match is exact; with any other model name the driver only reports events and HandleEvent
// stores no punch.
void TMultiClockDevice_Optima::Configure(const ClockDeviceRow& row) {
    m_presence = row.DEVICE_MODEL == "OptimaP";
}

// Reduces the connection to the links this driver can speak over. None covers no connection, a
// serial connection without a transport, and TCP; SelectDevice then throws, while Command quietly
// returns no reply.
TMultiClockDevice_Optima::LinkMode TMultiClockDevice_Optima::Mode() const {
    if (!Connection()) return LinkMode::None;
    switch (Connection()->Mode()) {
        case ClockConnectionMode::Serial:
            return Connection()->Transport() ? LinkMode::Serial : LinkMode::None;
        case ClockConnectionMode::Udp:
            return LinkMode::Udp;
        case ClockConnectionMode::Tcp:
            break;
    }
    return LinkMode::None;
}

// Lets the public operations refuse an address with a log line and a false result. Command checks
// the same range again, but throws.
bool TMultiClockDevice_Optima::AddressAllowed(int address) {
    if (address >= 0 && address <= kMaxAddress) return true;
    CommLog(2, kAddressRefused);
    return false;
}

void TMultiClockDevice_Optima::Pause(Milliseconds howLong) {
    std::this_thread::sleep_for(howLong);
}

// --- the link

void TMultiClockDevice_Optima::SelectDevice(int address) {
    // Not limited to kMaxAddress on purpose: SetTerminalId wakes with 255, which still fits one
    // byte.
    const uint8_t byte = static_cast<uint8_t>(address);
    switch (Mode()) {
        case LinkMode::Serial: {
            Connection()->Flush();
            const bool sent = sendAddressByte(*Connection()->Transport(), byte,
                                              m_options.addressForm, m_options.settle);
            CommLog(0, "<direccion " + std::to_string(address) + ">");
            // The log line above is written before this check, so a failed wake-up leaves its
            // trace too.
            if (!sent) {
                throw std::runtime_error("No se pudo despertar al equipo " +
                                         std::to_string(address));
            }
            return;
        }
        case LinkMode::Udp: {
            // A wait of zero makes this send-only. Success means that the text went out, not that
            // the terminal heard it; a missing terminal shows up only in the Command that follows.
            if (!udpExchange(*Connection(), UdpTarget(), wakeText(address), address,
                             Milliseconds(0))
                     .sent) {
                throw std::runtime_error("No se pudo usar el puerto UDP");
            }
            return;
        }
        case LinkMode::None:
            break;
    }
    // Reached only for LinkMode::None. The public operations catch this, log it and return false.
    throw std::runtime_error("Sin conexion con el equipo");
}

OptimaUdpTarget TMultiClockDevice_Optima::UdpTarget() const {
    uint16_t port = kDefaultUdpPort;
    const std::string& settings = Connection()->Settings();
    if (settings.size() > 1) {
        // Skips the leading letter, so "U49152" yields 49152. When the rest is not a number or
        // exceeds 16 bits, from_chars leaves port unchanged and the default stands, which is why
        // its result is not looked at.
        std::from_chars(settings.data() + 1, settings.data() + settings.size(), port);
    }
    OptimaUdpTarget target;
    target.ip = Connection()->IP();
    // Each port of the link options overrides on its own; a zero falls back to the port worked out
    // above, so by default both ends use the same number.
    target.localPort = m_options.localPort ? m_options.localPort : port;
    target.terminalPort = m_options.terminalPort ? m_options.terminalPort : port;
    target.portLockWait = m_options.portLockWait;
    return target;
}

std::optional<OptimaReply> TMultiClockDevice_Optima::Command(int type, int address,
                                                             Milliseconds wait,
                                                             std::string_view data) {
    // Must come before buildFrame, which writes the address as a single byte and does no range
    // check.
    if (address < 0 || address > kMaxAddress)
        throw std::runtime_error(std::string(kAddressRefused));
    const std::string frame = buildFrame(type, address, data);
    // Zero stands for one second here, unlike in udpExchange, where it means send only. A caller
    // that wants no answer passes a negative wait.
    if (wait == Milliseconds(0)) wait = Milliseconds(1000);
    switch (Mode()) {
        case LinkMode::Serial: {
            TMultiClockConnection& line = *Connection();
            // Whatever arrived before this request cannot be its answer. It is read and dropped so
            // that CheckOptimaReply does not take an old reply for the new one, but it still
            // counts as a sign of activity on the line.
            if (const size_t waiting = line.WaitingData()) {
                std::string discarded;
                line.ReceiveCount(waiting, Milliseconds(0), discarded);
                if (!discarded.empty()) InfoChanged(Now());
            }
            line.Flush();
            line.Send(frame + "\r\n");
            // Kept without the CR LF, because CheckOptimaReply compares it with trimmed lines. It
            // is stored before the send-only return below, since the echo of an unanswered frame
            // can turn up while a later reply is being read.
            m_sentFrames.push_back(frame);
            if (m_sentFrames.size() > kRememberedFrames) m_sentFrames.pop_front();
            if (wait < Milliseconds(0)) return std::nullopt;
            return CheckOptimaReply(wait, address);
        }
        case LinkMode::Udp: {
            OptimaUdpOutcome outcome =
                udpExchange(*Connection(), UdpTarget(), frame + "\r\n", address, wait);
            // Any text received counts as activity, even when it held no valid reply for this
            // address.
            if (outcome.heard) InfoChanged(Now());
            return std::move(outcome.reply);
        }
        case LinkMode::None:
            break;
    }
    return std::nullopt;
}

// The reply on the serial line, read within `wait` in all. The line may
// echo what was sent, and an echo may come late (after a frame sent
// without waiting): lines equal to a recent frame of ours are skipped, as
// are frames of other terminals and lines that are not a whole frame.
std::optional<OptimaReply> TMultiClockDevice_Optima::CheckOptimaReply(Milliseconds wait,
                                                                      int address) {
    TMultiClockConnection& line = *Connection();
    // One deadline covers all the lines: with a wait of 1000 ms and an echo read after 200 ms, the
    // next line gets the 800 ms left, not a fresh second.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (int lines = 0; lines < kMaxReplyLines; ++lines) {
        const auto left =
            std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= Milliseconds(0)) break;
        std::string text;
        line.ReceiveTerminated(left, "\r\n", text);
        const std::string_view got = trimmed(text);
        // An empty result ends the read, whether the time ran out or a blank line came in. The
        // return value of ReceiveTerminated is not needed for that.
        if (got.empty()) break;
        InfoChanged(Now());
        if (std::find(m_sentFrames.begin(), m_sentFrames.end(), got) != m_sentFrames.end()) {
            continue;
        }
        std::optional<OptimaReply> reply = parseReply(got);
        // Address 0 accepts a reply from whichever terminal answers. SetTerminalId depends on
        // this, as it sends its request to address 0.
        if (reply && (address == 0 || reply->address == address)) return reply;
    }
    CommLog(2, "Recepcion fallida.");
    return std::nullopt;
}

// --- operations

bool TMultiClockDevice_Optima::GetDateTime(protocol::DateTime& value) {
    // SelectDevice and Command report link trouble by throwing; the catch turns that into a log
    // line and false, so callers see one kind of failure. The other operations do the same.
    try {
        if (!AddressAllowed(ClockNumber())) return false;
        SelectDevice(ClockNumber());
        const auto reply = Command(0, ClockNumber(), m_options.replyWait, "01");
        // The reply must repeat the request's "01". This keeps a late reply to some other request
        // from being decoded as a time.
        if (!reply || !startsWith(reply->data, "01")) return false;
        const auto clock = clockValue(*reply);
        // clockValue only splits the bytes; tryFromCivil decides whether they form a real date.
        return clock && protocol::DateTime::tryFromCivil(*clock, value);
    } catch (const std::exception& e) {
        CommLog(2, std::string("Error leyendo la hora: ") + e.what());
        return false;
    }
}

bool TMultiClockDevice_Optima::SetDateTime(protocol::DateTime value) {
    CommLog(2, "Inicio SetDateTime Optima");
    try {
        if (!AddressAllowed(ClockNumber())) return false;
        SelectDevice(ClockNumber());
        const auto reply = Command(3, ClockNumber(), m_options.replyWait, clockSetData(value));
        // A reply alone is not success: its data must begin with "FF", the terminal's sign that
        // the clock was set.
        return reply && isDone(*reply);
    } catch (const std::exception& e) {
        CommLog(2, std::string("Error fijando la hora: ") + e.what());
        return false;
    }
}

bool TMultiClockDevice_Optima::UpdateConfig() {
    try {
        if (!AddressAllowed(ClockNumber())) return false;
        // Only the wake-up is sent and no answer is awaited, so true means the link could be used,
        // not that the terminal is there.
        SelectDevice(ClockNumber());
        return true;
    } catch (const std::exception& e) {
        CommLog(2, e.what());
        return false;
    }
}

bool TMultiClockDevice_Optima::SetTerminalId(int32_t id) {
    try {
        if (!AddressAllowed(id)) return false;
        const std::string& text = SerialNumber();
        int64_t serial = -1;
        // The whole text must be a number. The check on parsed.ptr refuses something like "123A",
        // of which from_chars alone would accept the 123; an empty text fails through parsed.ec.
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), serial);
        const std::string data = parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()
                                     ? addressSetData(serial, id)
                                     : std::string();
        // Covers both a text that is not a number and a serial number above 16 bits. It is tested
        // before the wake-up, so nothing is sent for a bad serial number.
        if (data.empty()) {
            CommLog(2, "Numero de serie invalido: " + text);
            return false;
        }
        SelectDevice(255);
        if (Mode() == LinkMode::Serial) Connection()->Flush();
        // Sent to address 0, since the terminal's present address is not relied on; the serial
        // number inside the data tells which terminal is meant.
        const auto reply = Command(3, 0, m_options.replyWait, data);
        return reply && isDone(*reply);
    } catch (const std::exception& e) {
        CommLog(2, std::string("Error cambiando la direccion: ") + e.what());
        return false;
    }
}

// --- events

// The first event ("55", which takes nothing off the terminal) or the next
// one ("FF", which takes the one before off). A lost answer is asked again
// with "55": asking "FF" again could take off an event never seen.
std::optional<OptimaReply> TMultiClockDevice_Optima::ReadEvent(bool next) {
    const int address = ClockNumber();
    if (next) {
        if (auto reply = Command(5, address, m_options.replyWait, "FF")) {
            m_unconfirmed.reset();  // the terminal took it off
            return reply;
        }
    }
    // Starting at 1 after an "FF" counts that request as the first try, so either way there are at
    // most three requests: "FF", "55", "55" or three times "55".
    for (int attempt = next ? 1 : 0; attempt < kEventAttempts; ++attempt) {
        // Checked before each request, so that a stop does not have to wait through the remaining
        // timeouts.
        if (Connection()->Stopping()) break;
        if (auto reply = Command(5, address, m_options.replyWait, "55")) return reply;
    }
    return std::nullopt;
}

// The result tells DownloadEvents whether it may ask past this event. True lets the terminal drop
// it, also when it was discarded here; false must be returned while the event still has to be kept
// there.
bool TMultiClockDevice_Optima::HandleEvent(const OptimaEvent& event) {
    protocol::DateTime when;
    if (event.when.month < 1 || event.when.month > 12 || event.when.day < 1 ||
        event.when.day > 31 || !protocol::DateTime::tryFromCivil(event.when, when)) {
        CommLog(2, "Evento con fecha invalida descartado: " + eventText(event));
        // True, because an event with an impossible date would fail again on each download and
        // block the ones behind it.
        return true;
    }
    TerminalServices* services = Services();
    // With nowhere to deliver the event, it has to stay in the terminal.
    if (!services) return false;

    // The access-control record; no server object of this name may exist,
    // so its answer is not looked at.
    protocol::TClientServerMessage report;
    report.SetAsString("SERVER", "OPTIMA_NEWEVENT");
    report.SetAsString("UUID", protocol::CreateUUID());
    report.SetAsString("ACCESS_UUID", UUID());
    report.SetAsDateTime("FECHA_HORA", when);
    report.SetAsDateTime("RECEPTION_EN_PC", Now());
    // The card comes from three bytes in eventValue, so it fits 32 bits.
    report.SetAsInteger("TARJETA", static_cast<int32_t>(event.card));
    report.SetAsInteger("LECTOR", firstDecimalDigit(event.reader));
    // The report carries only the leading digit, so a result of 10 is reported as 1. The presence
    // test below uses the full value.
    report.SetAsInteger("RESULTADO", firstDecimalDigit(event.result));
    services->storePunch(report);

    // A punch needs a presence terminal, a card number above zero and a result of exactly 0. Other
    // events are finished once they have been reported.
    if (!m_presence || event.card <= 0 || event.result != 0) return true;
    protocol::TClientServerMessage punch;
    punch.SetAsString("SERVER", "EMPLOYEE_ACCESSES_ADD");
    // An event read again after a lost answer must not be stored twice.
    punch.SetAsBoolean("AVOID_DUPLICATES", true);
    // Created once, outside the retry loop, so that each attempt posts the same record.
    punch.SetAsString("UUID", protocol::CreateUUID());
    punch.SetAsDateTime("ACCESS_DATETIME", when);
    punch.SetAsInteger("CARD_NUMBER", static_cast<int32_t>(event.card));
    punch.SetAsString("REAL_ACCESS", "T");
    punch.SetAsInteger("CLOCK_NUMBER", ClockNumber());
    punch.SetAsString("CHANGE_SESSION", "CLOCK_SESSION");
    punch.SetAsDateTime("CHANGE_TIMESTAMP", Now());
    punch.SetAsString("STATUS", "T");
    for (int attempt = 0; attempt < kPostAttempts; ++attempt) {
        if (services->storePunch(punch)) return true;
    }
    CommLog(2, "No se pudo guardar el evento: " + eventText(event) + "; queda en el equipo");
    return false;
}

bool TMultiClockDevice_Optima::DownloadEvents() {
    try {
        const int address = ClockNumber();
        if (!AddressAllowed(address)) return false;
        SelectDevice(address);
        std::optional<int> count;
        // The second try covers a lost answer, one without the "00" echo and one whose count
        // cannot be read. The pause comes only before that second try.
        for (int attempt = 0; attempt < 2 && !count; ++attempt) {
            if (attempt > 0) Pause(m_options.statusRetryGap);
            const auto status = Command(0, address, m_options.replyWait, "00");
            if (status && startsWith(status->data, "00")) count = statusCount(*status);
        }
        if (!count) {
            CommLog(2, "El equipo " + std::to_string(address) + " no informa su estado");
            return false;
        }
        int remaining = *count;
        // Events seen again after a lost answer do not count; this bounds
        // them too.
        int steps = remaining + 2 * kEventAttempts;
        std::optional<OptimaReply> reply;
        bool handledHere = false;
        // With a count of 0 no event request is sent and the download succeeds at once.
        if (remaining > 0) reply = ReadEvent(false);
        while (remaining > 0) {
            // A missing reply, too many passes or a stop request all end the same way: "05" closes
            // the reading without taking the current event off, so it is still there for the next
            // download.
            if (!reply || --steps < 0 || Connection()->Stopping()) {
                CommLog(2, "Lectura de eventos interrumpida; quedan " + std::to_string(remaining) +
                               " en el equipo");
                Command(5, address, Milliseconds(-1), "05");
                return false;
            }
            const std::optional<OptimaEvent> event = eventValue(*reply);
            // Equal to the remembered event means that the request to take it off was lost. It
            // must not go through HandleEvent again, but it still has to be asked past below.
            if (event && m_unconfirmed && *event == *m_unconfirmed) {
                // Left over from the last download, it is in the count;
                // seen again within this one, it was counted already.
                CommLog(2, "Evento ya registrado: " + eventText(*event));
                if (!handledHere) --remaining;
            } else {
                --remaining;
                handledHere = true;
                // An unreadable event is logged and then asked past like a handled one; its frame
                // in the log is all that remains of it.
                if (!event) {
                    CommLog(2, "Evento ilegible descartado: " + reply->frame);
                } else if (!HandleEvent(*event)) {
                    // m_unconfirmed is not set to this event before returning, so the next
                    // download handles it afresh instead of skipping it as already done.
                    Command(5, address, Milliseconds(-1), "05");
                    return false;
                }
                // Set only after handling succeeded and before the request that takes the event
                // off. ReadEvent clears it when "FF" is answered. An unreadable event leaves it
                // empty.
                m_unconfirmed = event;
            }
            if (remaining == 0) {
                // No "FF" follows the last event, so "F5" takes it off instead. It is sent without
                // waiting for an answer, so m_unconfirmed stays set; if "F5" is lost, the next
                // download meets this event first and recognises it.
                Command(5, address, Milliseconds(-1), "F5");
                break;
            }
            reply = ReadEvent(true);
            Pause(m_options.eventGap);
        }
        return true;
    } catch (const std::exception& e) {
        CommLog(2, std::string("Error descargando eventos: ") + e.what());
        return false;
    }
}

}  // namespace server::terminals::optima
