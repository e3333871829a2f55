/*
 * Drives a terminal with a link and a TAnviz300 that live only as long as one operation.
 * Operations write their progress to the communication log and report contact through InfoChanged.
 * Both downloads share one path, which stores the punches first and marks them read last, so an
 * interruption leads to repeated punches rather than lost ones.
 */
#include "server/terminals/anviz/anviz300_device.h"

#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "server/terminals/anviz/anviz300_client.h"
#include "server/terminals/device_tcp_link.h"
#include "server/terminals/multi_clock_connection.h"
#include "server/terminals/socket_transports.h"

namespace server::terminals::anviz {

namespace {

std::string clockText(protocol::DateTime value) {
    return protocol::formatDateTime("dd/mm/yyyy hh:nn:ss", value);
}

}  // namespace

TMultiClockDevice_Anviz300::TMultiClockDevice_Anviz300(int32_t clockNumber)
    : TMultiClockDevice(clockNumber) {}

bool TMultiClockDevice_Anviz300::IsTcpMode() const {
    return Row().COM_PORT == kTcpIpPort;
}

// `value` is written only on success; otherwise the caller's value stays as it was.
bool TMultiClockDevice_Anviz300::GetDateTime(protocol::DateTime& value) {
    CommLog(2, "Inicio GetDateTime");
    bool result = false;
    if (IsTcpMode()) {
        // The client keeps a reference to the transport, so the link is declared first and
        // destroyed last.
        DeviceTcpLink link(*this, m_options.port);
        TAnviz300 client(*link, static_cast<uint32_t>(ClockNumber()), m_options.timeout);
        CommLog(2, "Conectando con " + Row().IP + " / id: " + std::to_string(ClockNumber()));
        if (client.Connect()) {
            CommLog(2, "Se conecto... deshabilitando fichero");
            CommLog(2, "Fichero deshabilitado. Solicitando fecha y hora.");
            const auto clock = client.GetClock();
            protocol::DateTime read;
            // The terminal's bytes may not form a real date, such as month 13, so the conversion
            // can fail even after a good reply.
            if (clock && protocol::DateTime::tryFromCivil(*clock, read)) {
                value = read;
                result = true;
                CommLog(2, "Se obtuvo fecha/hora: " + clockText(read));
            }
        }
    }
    if (result) InfoChanged(Now());
    CommLog(2, "Fin GetDateTime");
    return result;
}

bool TMultiClockDevice_Anviz300::SetDateTime(protocol::DateTime value) {
    CommLog(2, "Inicio SetDateTime A300");
    bool result = false;
    if (IsTcpMode()) {
        // A zero value means the current time; the log line then shows the time that was sent, not
        // the zero.
        const protocol::DateTime written = value.isZero() ? Now() : value;
        DeviceTcpLink link(*this, m_options.port);
        TAnviz300 client(*link, static_cast<uint32_t>(ClockNumber()), m_options.timeout);
        if (client.Connect()) {
            result = client.SetClock(written.civil());
            CommLog(2, result ? "Se establecio fecha/hora " + clockText(written)
                              : protocol::utf8ToLatin1("No se logró establer fecha/hora"));
        }
    }
    if (result) InfoChanged(Now());
    CommLog(2, "Fin SetDateTime");
    return result;
}

bool TMultiClockDevice_Anviz300::DownloadEvents() {
    return Download(true);
}
bool TMultiClockDevice_Anviz300::DownloadAllEvents() {
    return Download(false);
}

// `onlyNew` chooses the counter and the first block code, and also whether the steps go to the
// communication log. Errors reach the debug log in both modes.
bool TMultiClockDevice_Anviz300::Download(bool onlyNew) {
    if (!IsTcpMode()) return false;
    if (onlyNew) CommLog(2, "Inicio DownloadEvents");
    DeviceTcpLink link(*this, m_options.port);
    TAnviz300 client(*link, static_cast<uint32_t>(ClockNumber()), m_options.timeout);
    if (onlyNew)
        CommLog(2, "Conectando con " + Row().IP + " / id: " + std::to_string(ClockNumber()));
    if (!client.Connect()) {
        if (onlyNew) CommLog(2, "Fin DownloadEvents");
        return false;
    }
    if (onlyNew) CommLog(2, "Se conecto... deshabilitando fichero");
    bool result = false;
    // A std::exception thrown while reading or storing becomes a false result, and punches not yet
    // marked stay unread on the terminal.
    try {
        const auto count = onlyNew ? client.GetNewCount() : client.GetAllCount();
        if (!count) {
            if (onlyNew) CommLog(2, "No se pudo obtener la cantidad de eventos");
        } else {
            if (onlyNew) CommLog(2, "Eventos: " + std::to_string(*count));
            InfoChanged(Now());
            // With a count of 0 there is nothing to read or mark, and the answer is true.
            result = true;
            if (*count > 0) {
                std::vector<AnvizEvent> events;
                const bool complete =
                    client.ReadEvents(onlyNew ? kFirstBlockNew : kFirstBlockAll, *count, events);
                if (onlyNew)
                    CommLog(2, protocol::utf8ToLatin1("Eventos leídos " +
                                                      std::to_string(events.size())));
                std::vector<TerminalPunch> punches;
                for (const AnvizEvent& event : events) {
                    if (onlyNew)
                        CommLog(2, "Usuario " + std::to_string(event.card) + " / " +
                                       protocol::formatDateTime("dd/mm/yyyy hh:nn", event.when));
                    // Only the time and the card are passed on; the event's kind is not.
                    punches.push_back({event.when.civil(), event.card});
                }
                // Records that arrived before a failed block are posted as well, so the next
                // download can give PostAccesses the same punches again.
                const bool stored = PostAccesses(punches);
                if (!complete || !stored) {
                    // Nothing is marked read: the next download reads them again.
                    result = false;
                    const std::string line =
                        protocol::utf8ToLatin1(std::string("Error de descarga NDK: ") +
                                               (complete ? "no se pudieron guardar las marcaciones"
                                                         : "lectura incompleta"));
                    protocol::WriteDebugLog(line);
                    if (onlyNew) CommLog(2, line);
                } else if (client.MarkRead()) {
                    if (onlyNew) CommLog(2, "Se marcaron los eventos como procesados");
                    InfoChanged(Now());
                } else if (onlyNew) {
                    // A failed mark leaves the result true, because the punches are already
                    // stored.
                    CommLog(2, "No se pudieron marcar los eventos como procesados");
                }
            }
        }
    } catch (const std::exception& e) {
        const std::string line = std::string("Error de descarga NDK: ") + e.what();
        protocol::WriteDebugLog(line);
        if (onlyNew) CommLog(2, line);
        result = false;
    }
    // Also runs after a failed read, though not when the connection could not be made.
    InfoChanged(Now());
    if (onlyNew) CommLog(2, "Fin DownloadEvents");
    return result;
}

}  // namespace server::terminals::anviz
