// UDP exchanges with Optima terminals under the process-wide port lock.

#include "server/terminals/optima/optima_udp.h"

#include <map>
#include <memory>
#include <mutex>

#include "server/terminals/multi_clock_connection.h"
#include "server/terminals/socket_transports.h"

namespace server::terminals::optima {

namespace {

// Stale datagrams read and dropped before a request goes out, at most.
constexpr int kStaleDrain = 16;

// The lock of one local port; entries live as long as the process.
std::timed_mutex& portLock(uint16_t port) {
    static std::mutex mapMutex;
    static std::map<uint16_t, std::unique_ptr<std::timed_mutex>> locks;
    // Guards only the map and is released on return. The reference stays valid afterwards, because
    // each mutex has its own heap allocation and no entry is erased.
    std::lock_guard<std::mutex> guard(mapMutex);
    auto& slot = locks[port];
    if (!slot) slot = std::make_unique<std::timed_mutex>();
    return *slot;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// Trims first, so that the CR LF of a frame does not break the log line.
std::string withError(std::string_view text, int error) {
    return std::string(trimmed(text)) + " (" + std::to_string(error) + ")";
}

}  // namespace

// A busy port or a failed open returns with sent still false. SelectDevice turns that into an
// exception, while Command just passes on the missing reply.
OptimaUdpOutcome udpExchange(TMultiClockConnection& connection, const OptimaUdpTarget& target,
                             std::string_view text, int address, Milliseconds wait) {
    OptimaUdpOutcome outcome;
    std::timed_mutex& lock = portLock(target.localPort);
    if (!lock.try_lock_for(target.portLockWait)) {
        connection.CommLog(2, "Puerto UDP " + std::to_string(target.localPort) + " ocupado");
        return outcome;
    }
    // The mutex is already locked by try_lock_for, so it is adopted, not locked again. Being
    // declared before link, it is destroyed after it and so outlasts the use of the port.
    std::lock_guard<std::timed_mutex> held(lock, std::adopt_lock);

    TMultiClockConnection::Link link(
        connection,
        std::make_unique<UdpTransport>(target.ip, target.terminalPort, target.localPort));
    if (!link->open()) {
        connection.CommLog(2, "No se pudo abrir el puerto UDP " + std::to_string(target.localPort) +
                                  " (" + std::to_string(link->lastError()) + ")");
        return outcome;
    }
    // An old datagram from the same terminal would pass the address check below and be taken for
    // the new answer. The bound keeps steady traffic from holding the port here.
    for (int i = 0; i < kStaleDrain && link->waitingData() > 0; ++i) {
        std::string stale;
        link->receiveTerminated(Milliseconds(1), {}, stale);
    }
    outcome.sent = link->send(text);
    connection.CommLog(0, withError(text, link->lastError()));
    if (!outcome.sent || wait <= Milliseconds(0)) return outcome;

    // One deadline for the whole exchange: datagrams that are dropped use up the wait and do not
    // restart it.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        std::string line;
        if (!link->receiveTerminated(std::chrono::duration_cast<Milliseconds>(deadline - now), {},
                                     line)) {
            break;
        }
        // A blank datagram is passed over and the wait goes on; it does not count as hearing the
        // terminal.
        if (trimmed(line).empty()) continue;
        // Set before parsing, so even an invalid or foreign answer is reported as activity.
        outcome.heard = true;
        connection.CommLog(1, withError(line, link->lastError()));
        std::optional<OptimaReply> reply = parseReply(line);
        // Address 0 takes a valid reply from whichever terminal sent it, as on the serial line.
        if (reply && (address == 0 || reply->address == address)) {
            outcome.reply = std::move(reply);
            break;
        }
        connection.CommLog(
            2, reply ? "Respuesta de otro equipo descartada" : "Respuesta invalida descartada");
    }
    link->close();
    return outcome;
}

}  // namespace server::terminals::optima
