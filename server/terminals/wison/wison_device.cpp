/*
 * Reads the clock and downloads the punches of a terminal through its HTTP bridge. Each operation
 * checks for TCP/IP mode, builds its own short-lived client from the row's IP column and works
 * through it. Both downloads count the new events, read a list, and hand over to one shared step
 * that stores the punches before it lets the bridge mark anything read. That order is the rule to
 * preserve: an event marked before it is stored would no longer be offered as new.
 */
#include "server/terminals/wison/wison_device.h"

#include <cstdio>
#include <exception>
#include <string>

#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "server/terminals/multi_clock_connection.h"
#include "server/terminals/wison/wison_answer.h"

namespace server::terminals::wison {

namespace {

// "dd/mm/yyyy hh:nn" of a time as the bridge gave it (perhaps no date).
std::string punchText(const protocol::CivilDateTime& t) {
    // Plain formatting with no date conversion, so that a time which is no valid date can still be
    // shown in logs and errors.
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", t.day, t.month, t.year, t.hour,
                  t.minute);
    return text;
}

}  // namespace

TMultiClockDevice_Wison::TMultiClockDevice_Wison(int32_t clockNumber)
    : TMultiClockDevice(clockNumber) {}

bool TMultiClockDevice_Wison::IsTcpMode() const {
    return Row().COM_PORT == kTcpIpPort;
}

std::optional<TWison> TMultiClockDevice_Wison::OpenBridge() {
    CommLog(2, "Conectando con " + Row().IP + " / id: " + std::to_string(ClockNumber()));
    const auto address = bridgeAddress(Row().IP);
    if (!address) {
        CommLog(2, "Direccion del puente USB no valida: \"" + Row().IP + "\"");
        return std::nullopt;
    }
    // The callback captures this device, so the client must not outlive it; here it lives only
    // inside one operation. With no connection attached the callback answers false and requests go
    // ahead.
    TWison bridge(m_timeouts, [this] { return Connection() && Connection()->Stopping(); });
    // Only stores the address. An unreachable bridge therefore shows up at the first request, not
    // here.
    bridge.Connect(*address);
    CommLog(2, "Se conecto... deshabilitando fichero");
    CommLog(2, "Fichero deshabilitado.");
    return bridge;
}

void TMultiClockDevice_Wison::ReportFailure(const std::string& reason) {
    // Only the prefix is converted to Latin-1; the reason is appended as it comes, so callers must
    // pass text already fit for the log.
    const std::string line = protocol::utf8ToLatin1("Error de descarga Varnolet USB: ") + reason;
    protocol::WriteDebugLog(line, true);
    CommLog(2, line);
}

// The caller's value is written only after the bridge's time has been converted, so it stays
// untouched on every failure. A clock that cannot be converted raises instead of answering false.
bool TMultiClockDevice_Wison::GetDateTime(protocol::DateTime& value) {
    CommLog(2, "Inicio GetDateTime");
    bool result = false;
    if (IsTcpMode()) {
        if (auto bridge = OpenBridge()) {
            CommLog(2, "Fichero deshabilitado. Solicitando fecha y hora.");
            if (const auto clock = bridge->GetDate()) {
                protocol::DateTime read;
                if (!protocol::DateTime::tryFromCivil(*clock, read)) {
                    throw EBridgeAnswer("fecha/hora imposible: " + punchText(*clock));
                }
                value = read;
                result = true;
                CommLog(2, "Se obtuvo fecha/hora: " +
                               protocol::formatDateTime("dd/mm/yyyy hh:nn:ss", read));
            } else {
                CommLog(2, "Sin respuesta del puente: " + bridge->LastError());
            }
        }
    }
    if (result) InfoChanged(Now());
    CommLog(2, "Fin GetDateTime");
    return result;
}

bool TMultiClockDevice_Wison::SetDateTime(protocol::DateTime) {
    CommLog(2, "Inicio SetDateTime Wilson");
    if (IsTcpMode() && OpenBridge()) {
        // The bridge offers no way to set the terminal's clock.
        CommLog(2, protocol::utf8ToLatin1("No se logró establer fecha/hora"));
    }
    CommLog(2, "Fin SetDateTime");
    return false;
}

// `covered` is how many new events the caller knows to be in the list just read. The two downloads
// work it out differently, since only one of them reads a list of new events alone.
bool TMultiClockDevice_Wison::StoreThenMark(TWison& bridge, int64_t covered) {
    for (const TerminalPunch& punch : bridge.Events()) {
        CommLog(
            2, "Usuario " + std::to_string(punch.cardNumber) + " / " + punchText(punch.accessTime));
    }
    if (!PostAccesses(bridge.Events())) {
        CommLog(2, "No se guardaron todas las fichadas: no se marcan los eventos");
        return false;
    }
    // The bridge marks every new event, also one that came after the list
    // was read: mark only while nothing new is waiting.
    const auto waiting = bridge.GetEventCount();
    if (!waiting) {
        CommLog(2, "No se pudieron marcar los eventos como procesados: " + bridge.LastError());
        return false;
    }
    // With 12 covered, a count of 12 allows marking. A count of 13 means one event is not known to
    // be stored, so nothing is marked; this still counts as success, because the punches read are
    // saved.
    if (*waiting > covered) {
        CommLog(2, "Llegaron eventos durante la descarga: se marcaran en la proxima");
        return true;
    }
    if (bridge.MarkRead()) {
        CommLog(2, "Se marcaron los eventos como procesados");
        InfoChanged(Now());
        return true;
    }
    // MarkRead clears the last error when it starts, so an empty one here means that the bridge
    // did answer, only not with OK, and the download still succeeds. A failed exchange leaves a
    // reason and makes it fail.
    CommLog(2, "No se pudieron marcar los eventos como procesados");
    // The punches are stored; unless the bridge is gone they come again
    // next time and are stored once.
    return bridge.LastError().empty();
}

bool TMultiClockDevice_Wison::DownloadNew(TWison& bridge) {
    CommLog(2, "Fichero deshabilitado. Solicitando cantidad de eventos.");
    const auto count = bridge.GetEventCount();
    if (!count) {
        CommLog(2, "No se pudo obtener la cantidad de eventos");
        return false;
    }
    CommLog(2, "Eventos: " + std::to_string(*count));
    InfoChanged(Now());
    // Nothing new is a success, and the list is not requested.
    if (*count <= 0) return true;
    bool result = false;
    try {
        if (!bridge.ReadNewEvents()) {
            ReportFailure("no se pudo leer la lista de eventos (" + bridge.LastError() + ")");
        } else {
            CommLog(
                2, protocol::utf8ToLatin1("Eventos leídos ") + std::to_string(bridge.EventCount()));
            // With 10 counted, a list of 9 is rejected before anything is stored. A list of 11
            // passes: an event may have arrived between the count and the read.
            if (static_cast<int64_t>(bridge.EventCount()) < *count) {
                // Those missing would be marked read unread.
                ReportFailure("lista incompleta: " + std::to_string(bridge.EventCount()) + " de " +
                              std::to_string(*count) + " eventos");
            } else {
                // The list's own length is passed, not the earlier count. If 10 were counted and
                // 11 read, all 11 are in hand, and a new count of 11 may be marked.
                result = StoreThenMark(bridge, static_cast<int64_t>(bridge.EventCount()));
            }
        }
    } catch (const std::exception& e) {
        ReportFailure(e.what());
        result = false;
    }
    InfoChanged(Now());
    return result;
}

bool TMultiClockDevice_Wison::DownloadEvents() {
    CommLog(2, "Inicio DownloadEvents");
    bool result = false;
    if (IsTcpMode()) {
        if (auto bridge = OpenBridge()) result = DownloadNew(*bridge);
    }
    CommLog(2, "Fin DownloadEvents");
    return result;
}

bool TMultiClockDevice_Wison::DownloadAll(TWison& bridge) {
    InfoChanged(Now());
    bool result = false;
    try {
        // New events counted before the read are in the full list; any
        // beyond them arrived later and must stay unmarked.
        const auto waiting = bridge.GetEventCount();
        if (!waiting) {
            ReportFailure("no se pudo obtener la cantidad de eventos (" + bridge.LastError() + ")");
        } else if (!bridge.ReadAllEvents()) {
            ReportFailure("no se pudo leer la lista de eventos (" + bridge.LastError() + ")");
        } else {
            // The full list also holds old events, so its length says nothing about new ones. With
            // 3 waiting and 500 read, passing 500 would let a fourth, later event be marked
            // unseen; passing 3 stops that.
            result = StoreThenMark(bridge, *waiting);
        }
    } catch (const std::exception& e) {
        // A malformed list or an error while storing ends here as a logged failure, so the closing
        // InfoChanged still runs.
        ReportFailure(e.what());
        result = false;
    }
    InfoChanged(Now());
    return result;
}

bool TMultiClockDevice_Wison::DownloadAllEvents() {
    if (!IsTcpMode()) return true;
    auto bridge = OpenBridge();
    return bridge && DownloadAll(*bridge);
}

}  // namespace server::terminals::wison
