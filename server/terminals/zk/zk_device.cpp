/*
 * Drives a ZK terminal over TCP/IP: reads and sets its clock, and downloads its attendance log.
 * Each operation opens its own link and client, connects, works and disconnects, whether or not
 * the connection succeeded. A download checks the whole log, stores its punches and only then
 * clears it on the terminal, so a failure before the clearing leaves the records there for another
 * attempt. Reasons for failure come from the client and are turned into text for the logs here.
 */
#include "server/terminals/zk/zk_device.h"

#include <exception>
#include <memory>
#include <vector>

#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "server/terminals/device_tcp_link.h"
#include "server/terminals/multi_clock_connection.h"
#include "server/terminals/socket_transports.h"
#include "server/terminals/zk/zk_client.h"

namespace server::terminals::zk {

namespace {

std::string clockText(protocol::DateTime value) {
    return protocol::formatDateTime("dd/mm/yyyy hh:nn:ss", value);
}

// These texts are UTF-8; callers convert the finished line to Latin-1 before logging it. A failure
// for which the client recorded no reason reads the same as no answer.
std::string failureText(ZkFailure failure) {
    switch (failure) {
        case ZkFailure::Unauthorized:
            return "el terminal exige una clave de comunicación (2005)";
        case ZkFailure::Refused:
            return "el terminal rechazó la lectura";
        case ZkFailure::Incomplete:
            return "lectura incompleta";
        case ZkFailure::NoAnswer:
        case ZkFailure::None:
            break;
    }
    return "sin respuesta";
}

}  // namespace

TMultiClockDevice_ZK::TMultiClockDevice_ZK(int32_t clockNumber) : TMultiClockDevice(clockNumber) {}

bool TMultiClockDevice_ZK::IsTcpMode() const {
    return Row().COM_PORT == kTcpIpPort;
}

bool TMultiClockDevice_ZK::GetDateTime(protocol::DateTime& value) {
    CommLog(2, "Inicio GetDateTime");
    bool result = false;
    if (IsTcpMode()) {
        DeviceTcpLink link(*this, m_options.port);
        // The client refers to the link's transport, so the link must be declared first: it is
        // then destroyed last.
        TZK client(*link, m_options.timeout);
        CommLog(2, "Conectando con " + Row().IP + " / id: " + std::to_string(ClockNumber()));
        if (client.Connect()) {
            CommLog(2, "Se conecto... deshabilitando fichero");
            CommLog(2, "Fichero deshabilitado. Solicitando fecha y hora.");
            const auto clock = client.GetTime();
            protocol::DateTime read;
            // The caller's value changes only when the terminal answered and its time converts to
            // a valid date; otherwise the result stays false.
            if (clock && protocol::DateTime::tryFromCivil(*clock, read)) {
                value = read;
                result = true;
                CommLog(2, "Se obtuvo fecha/hora: " + clockText(read));
            }
        }
        client.Disconnect();
    }
    if (result) InfoChanged(Now());
    CommLog(2, "Fin GetDateTime");
    return result;
}

bool TMultiClockDevice_ZK::SetDateTime(protocol::DateTime value) {
    CommLog(2, "Inicio SetDateTime ZT60");
    bool result = false;
    if (IsTcpMode()) {
        // A zero value means the current time. It is resolved once, so the time sent and the time
        // logged are the same.
        const protocol::DateTime written = value.isZero() ? Now() : value;
        DeviceTcpLink link(*this, m_options.port);
        TZK client(*link, m_options.timeout);
        if (client.Connect()) {
            result = client.SetTime(written.civil());
            CommLog(2, result ? "Se establecio fecha/hora " + clockText(written)
                              : protocol::utf8ToLatin1("No se logró establer fecha/hora"));
        }
        client.Disconnect();
    }
    if (result) InfoChanged(Now());
    CommLog(2, "Fin SetDateTime");
    return result;
}

bool TMultiClockDevice_ZK::DownloadAllEvents() {
    // Raised before the connection mode is looked at, so callers must be ready for the exception
    // on any connection.
    throw EUnsupportedTerminalOperation("DownloadAllEvents no soportado en terminales ZK");
}

bool TMultiClockDevice_ZK::StoreLog(const std::string& log) {
    std::vector<TerminalPunch> punches;
    // The first 4 bytes are the log's size field, so records start at offset 4 and follow each
    // other every kRecordSize bytes. A log of just 4 bytes yields no punches.
    for (size_t at = 4; at + kRecordSize <= log.size(); at += kRecordSize) {
        const ZkRecord record = decodeZkRecord(std::string_view(log).substr(at, kRecordSize));
        if (!record.card) {
            // Logged and skipped: one bad record must not hold the log forever.
            CommLog(2, "Registro con usuario no numerico descartado: \"" + record.userId + "\"");
            protocol::WriteDebugLog("Registro ZK descartado, usuario no numerico: " +
                                    record.userId);
            continue;
        }
        punches.push_back({record.when, *record.card});
    }
    CommLog(2, "Eventos: " + std::to_string(punches.size()));
    // Skipped records do not affect the answer: if the remaining punches are stored, the caller
    // goes on to clear the log, and the skipped ones remain only in the log lines written above.
    return PostAccesses(punches);
}

bool TMultiClockDevice_ZK::DownloadEvents() {
    // Off TCP/IP there is nothing to download, which counts as success, whereas the two clock
    // operations answer false.
    if (!IsTcpMode()) return true;
    bool result = false;
    DeviceTcpLink link(*this, m_options.port);
    TZK client(*link, m_options.timeout);
    try {
        CommLog(2, "Inicio DownloadEvents ZK");
        if (client.Connect()) {
            InfoChanged(Now());
            // A refusal does not stop the download; it only decides whether Enable is sent
            // afterwards.
            const bool disabled = client.Disable();
            std::string error;
            const auto log = client.ReadAttendance();
            // The checks run in a fixed order: log received, length a whole number of records
            // after the 4-byte size field, punches stored, log cleared. Each failure skips the
            // steps after it, so the clear command is reached only once StoreLog has succeeded. A
            // log of 4 + 2 * kRecordSize + 1 bytes leaves a remainder of 1 and is rejected before
            // anything is stored.
            if (!log) {
                error = failureText(client.Failure());
            } else if (log->size() < 4 || (log->size() - 4) % kRecordSize != 0) {
                // A log cut inside a record is not the whole log: keep it.
                error = failureText(ZkFailure::Incomplete);
            } else if (!StoreLog(*log)) {
                error = "no se pudieron guardar las marcaciones";
            } else if (log->size() <= 4 || client.ClearAttendance()) {
                // An empty log needs no clearing.
                result = true;
                InfoChanged(Now());
            } else {
                error = "no se pudo borrar el registro";
            }
            // Sent whether the download succeeded or ended in one of the errors above, so that the
            // terminal is not left disabled.
            if (disabled) client.Enable();
            if (!error.empty()) {
                const std::string line = protocol::utf8ToLatin1("Error de descarga NDK: " + error);
                protocol::WriteDebugLog(line);
                CommLog(2, line);
            }
        } else if (client.Failure() == ZkFailure::Unauthorized) {
            const std::string line = protocol::utf8ToLatin1("Error de descarga NDK: " +
                                                            failureText(ZkFailure::Unauthorized));
            protocol::WriteDebugLog(line);
            CommLog(2, line);
        }
    } catch (const std::exception& e) {
        // An exception, for instance while storing, becomes a failed download instead of reaching
        // the caller.
        protocol::WriteDebugLog(std::string("Error de descarga NDK: ") + e.what());
        result = false;
    }
    // Placed after the try block so that it runs on the normal path and after a caught exception
    // alike.
    client.Disconnect();
    CommLog(2, "Fin DownloadEvents");
    return result;
}

}  // namespace server::terminals::zk
