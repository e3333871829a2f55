// The terminal device base: schedule, punches, export lines, broadcasts.

#include "server/terminals/multi_clock_device.h"

#include <cstdlib>
#include <exception>

#include "protocol/checked_number.h"
#include "protocol/debug_log.h"
#include "protocol/identifiers.h"
#include "server/core/punches/export_file.h"
#include "server/core/punches/export_line.h"
#include "server/terminals/multi_clock_connection.h"
#include "server/terminals/multi_clock_controller.h"

namespace server::terminals {

namespace {

// Carries the work shared by terminal drivers: timed jobs, clock correction, delivery of punches
// and contact notices to clients. The schedulers compare Now() with a due time, run the job and
// set the next due time; exceptions become log lines there. Punches pass through PostAccess, which
// filters them, stores them through TerminalServices and then appends the export line. The offset
// measured by VerifyTime is reused by InfoChanged, and m_monitorMutex guards it together with the
// reception and broadcast times.
constexpr int64_t kSecond = 1000;
// A drift of exactly 2000 ms is left alone; 2001 ms in either direction is corrected.
constexpr int64_t kMaxClockDriftMs = 2 * kSecond;
constexpr int64_t kBroadcastGapMs = 3 * kSecond;

bool plausiblePunchTime(protocol::DateTime value) {
    const int year = value.civil().year;
    return year >= 2000 && year <= 2099;
}

}  // namespace

// The first due times come from the system clock, as no controller is set yet; later ones are
// counted from Now(), which prefers the services' clock.
TMultiClockDevice::TMultiClockDevice(int32_t clockNumber) : m_clockNumber(clockNumber) {
    const protocol::DateTime now = protocol::DateTime::now();
    m_nextDownload = addMs(now, 20 * kSecond);
    m_nextUpdate = addMs(now, 60 * kSecond);
    m_nextVerify = addMs(now, 60 * kSecond);
}

TMultiClockDevice::~TMultiClockDevice() = default;

void TMultiClockDevice::Configure(const ClockDeviceRow&) {}

bool TMultiClockDevice::SetTerminalId(int32_t) {
    throw EUnsupportedTerminalOperation("Operacion no soportada por el dispositivo " + Model());
}

void TMultiClockDevice::ApplyRow(const ClockDeviceRow& row) {
    m_row = row;
    m_clockNumber = row.CLOCK_NUMBER;
    m_downloadInterval = row.downloadIntervalSeconds;
    m_verifyInterval = row.verifyIntervalSeconds;
}

TerminalServices* TMultiClockDevice::Services() const {
    return m_controller ? &m_controller->Services() : nullptr;
}

protocol::DateTime TMultiClockDevice::Now() const {
    const TerminalServices* services = Services();
    return services ? services->now() : protocol::DateTime::now();
}

// True means the terminal's clock was set. A failed read and a drift within the limit both answer
// false, so false alone does not tell an error.
bool TMultiClockDevice::VerifyTime() {
    protocol::DateTime terminal;
    if (!GetDateTime(terminal)) return false;
    const protocol::DateTime now = Now();
    // Positive when the terminal is ahead: terminal 10:00:05 against server 10:00:00 gives 5000,
    // which is over the limit and leads to a correction.
    const int64_t offset = terminal.milliseconds() - now.milliseconds();
    {
        std::lock_guard<std::mutex> lock(m_monitorMutex);
        m_clockOffsetMs = offset;
    }
    // Reads the time afresh so the terminal gets the present moment rather than the one measured
    // before the lock.
    if (std::llabs(offset) > kMaxClockDriftMs) return SetDateTime(Now());
    return false;
}

// --- schedulers

bool TMultiClockDevice::RunVerifyTimeIfDue() {
    try {
        if (Now() < m_nextVerify) return false;
        const bool result = VerifyTime();
        // Counted from the end of the check, not from the planned time. A false result also moves
        // it on, while an exception skips this line and leaves the check due at the next call.
        m_nextVerify = addMs(Now(), int64_t{m_verifyInterval} * kSecond);
        return result;
    } catch (const std::exception& e) {
        CommLog(2, std::string("Error verificando la hora: ") + e.what());
        return false;
    }
}

bool TMultiClockDevice::RunDownloadIfDue() {
    try {
        // An interval of zero or less turns scheduled downloads off.
        if (Now() < m_nextDownload || m_downloadInterval <= 0) return false;
        bool result = false;
        LockConnection();
        try {
            result = DownloadEvents();
        } catch (...) {
            // Released by hand before rethrowing; otherwise the transport would stay locked for
            // commands from other threads.
            UnlockConnection();
            throw;
        }
        UnlockConnection();
        m_nextDownload = addMs(Now(), int64_t{m_downloadInterval} * kSecond);
        return result;
    } catch (const std::exception& e) {
        CommLog(2, std::string("Error descargando eventos: ") + e.what());
        return false;
    }
}

bool TMultiClockDevice::RunUpdateConfigIfDue() {
    try {
        if (Now() < m_nextUpdate) return false;
        const bool result = UpdateConfig();
        m_nextUpdate = addMs(Now(), int64_t{m_updateInterval} * kSecond);
        return result;
    } catch (const std::exception& e) {
        CommLog(2, std::string("Error actualizando la configuracion: ") + e.what());
        return false;
    }
}

// --- punches

bool TMultiClockDevice::PostAccess(const protocol::CivilDateTime& accessTime, int64_t cardNumber) {
    protocol::DateTime value;
    if (!protocol::DateTime::tryFromCivil(accessTime, value)) {
        CommLog(2, "Fichada con fecha invalida descartada: tarjeta " + std::to_string(cardNumber) +
                       ", " + std::to_string(accessTime.year) + "/" +
                       std::to_string(accessTime.month) + "/" + std::to_string(accessTime.day) +
                       " " + std::to_string(accessTime.hour) + ":" +
                       std::to_string(accessTime.minute) + ":" + std::to_string(accessTime.second));
        // True means the punch is finished with, not that it was stored: trying again could not
        // make the date valid.
        return true;
    }
    return PostAccess(value, cardNumber);
}

// False asks the caller to try again; true covers stored punches and those dropped for good
// because of their date or card number.
bool TMultiClockDevice::PostAccess(protocol::DateTime accessDateTime, int64_t cardNumber) {
    if (!plausiblePunchTime(accessDateTime)) {
        CommLog(2, "Fichada con fecha invalida descartada: tarjeta " + std::to_string(cardNumber) +
                       ", " + protocol::dateTimeText(accessDateTime));
        return true;
    }
    const std::optional<int32_t> card = protocol::int32FromWide(cardNumber);
    if (!card) {
        // A card its column cannot hold is never stored as another number.
        CommLog(2, "Fichada con tarjeta fuera de rango descartada: tarjeta " +
                       std::to_string(cardNumber) + ", " + protocol::dateTimeText(accessDateTime));
        return true;
    }
    TerminalServices* services = Services();
    if (!services) return false;
    // Made anew on each attempt, so a retry carries a different UUID. The export line receives the
    // same value as the stored punch.
    const std::string uuid = protocol::CreateUUID();
    protocol::TClientServerMessage request;
    request.SetAsString("SERVER", "EMPLOYEE_ACCESSES_ADD");
    // A failed batch may be delivered again with punches that were already stored, so the request
    // asks for duplicates to be avoided.
    request.SetAsBoolean("AVOID_DUPLICATES", true);
    request.SetAsString("UUID", uuid);
    request.SetAsDateTime("ACCESS_DATETIME", accessDateTime);
    request.SetAsInteger("CARD_NUMBER", *card);
    request.SetAsString("REAL_ACCESS", "T");
    request.SetAsInteger("CLOCK_NUMBER", m_clockNumber);
    request.SetAsString("CHANGE_SESSION", "CLOCK_SESSION");
    request.SetAsDateTime("CHANGE_TIMESTAMP", Now());
    request.SetAsString("STATUS", "T");
    if (!services->storePunch(request)) return false;
    try {
        AppendExportLine(uuid, cardNumber, accessDateTime, true);
    } catch (const std::exception& e) {
        // The punch is stored: the terminal may mark it read. The file is
        // the one to mend.
        CommLog(2, std::string("No se pudo escribir el fichero de exportacion: ") + e.what());
        protocol::WriteDebugLog("Reloj " + std::to_string(m_clockNumber) +
                                ": no se pudo escribir el fichero de exportacion: " + e.what());
    }
    return true;
}

// Gives up at the first punch that fails kPostAttempts times; earlier punches stay stored and
// later ones are not tried. An empty list answers true.
bool TMultiClockDevice::PostAccesses(const std::vector<TerminalPunch>& punches) {
    for (const TerminalPunch& punch : punches) {
        bool stored = false;
        for (int attempt = 0; attempt < kPostAttempts && !stored; ++attempt) {
            stored = PostAccess(punch.accessTime, punch.cardNumber);
        }
        if (!stored) {
            CommLog(2, "No se pudo guardar la fichada de la tarjeta " +
                           std::to_string(punch.cardNumber) + "; quedan sin marcar como leidas");
            return false;
        }
    }
    return true;
}

void TMultiClockDevice::AppendExportLine(std::string_view uuid, int64_t cardNumber,
                                         protocol::DateTime accessDateTime, bool realAccess) {
    if (!m_row.autoExport) return;
    TerminalServices* services = Services();
    const std::filesystem::path folder =
        services ? services->exportFolder() : std::filesystem::path();
    if (folder.empty()) {
        CommLog(2, "Sin carpeta de exportacion configurada: no se escribe la fichada");
        return;
    }
    server::core::appendExportLines(
        folder, m_row.EXPORT_FILENAME,
        {server::core::FormatExportLine(m_row.EXPORT_MASK, cardNumber, m_clockNumber,
                                        accessDateTime, realAccess, uuid)});
}

// --- contact

void TMultiClockDevice::InfoChanged(protocol::DateTime reception) {
    int64_t offset = 0;
    {
        std::lock_guard<std::mutex> lock(m_monitorMutex);
        // Recorded before the gap test, so LastReception is current even when no broadcast goes
        // out.
        m_lastReception = reception;
        // Works in whole seconds: 2999 ms counts as 2 and is held back, 3000 ms counts as 3 and
        // goes out. A zero last broadcast lets the first one through.
        if (!m_lastBroadcast.isZero() &&
            (reception.milliseconds() - m_lastBroadcast.milliseconds()) / kSecond <
                kBroadcastGapMs / kSecond) {
            return;
        }
        m_lastBroadcast = reception;
        offset = m_clockOffsetMs;
    }
    TerminalServices* services = Services();
    if (!services) return;
    protocol::TClientServerMessage message;
    message.SetAsString("SERVER", "MULTI_CLOCK_INFOCHANGED");
    message.SetAsString("UUID", m_row.UUID);
    message.SetAsDateTime("LASTRECEPTION", reception);
    // Estimates the terminal's own clock from the last measured drift: with 5000 ms ahead at
    // 10:00:00 it sends 10:00:05.001.
    message.SetAsDateTime("DATETIME", addMs(Now(), offset + 1));
    message.SetAsInteger("DOWNLOAD_INTERVAL", m_downloadInterval);
    message.Code = 0;
    services->pushToClients(message);
}

int64_t TMultiClockDevice::ClockOffsetMs() const {
    std::lock_guard<std::mutex> lock(m_monitorMutex);
    return m_clockOffsetMs;
}

protocol::DateTime TMultiClockDevice::LastReception() const {
    std::lock_guard<std::mutex> lock(m_monitorMutex);
    return m_lastReception;
}

// Does nothing without a connection. Calls may nest on one thread because the lock is re-entrant,
// but each needs its own UnlockConnection.
void TMultiClockDevice::LockConnection() {
    if (m_connection) m_connection->LockDevices();
}

void TMultiClockDevice::UnlockConnection() {
    if (m_connection) m_connection->UnlockDevices();
}

void TMultiClockDevice::CommLog(int direction, std::string_view text) {
    if (m_connection) {
        m_connection->CommLog(direction, text);
    } else {
        protocol::WriteDebugLog(text, false, "Comm");
    }
}

}  // namespace server::terminals
