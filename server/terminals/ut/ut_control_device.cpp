/*
 * Downloads punches, reads and sets the clock and writes user names through a vendor control that
 * the whole process shares. The operations follow one path: check that the row is a TCP/IP one,
 * take the control's lock, give it the address, open it, disable the terminal, do the work, enable
 * the terminal and close. The order matters because the control is a single object that keeps the
 * address and the open connection between calls. The traits given at construction choose the
 * control and the few steps in which the families differ.
 */
#include "server/terminals/ut/ut_control_device.h"

#include "platform/shared_vendor_controls.h"
#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "server/terminals/multi_clock_connection.h"

namespace server::terminals::ut {

namespace {

constexpr int kVendorPort = 5005;
// Least time between two progress lines of a download; the comparison is strict, so a gap of
// exactly 1000 ms does not report yet.
constexpr int64_t kProgressGapMs = 1000;

std::string dateText(protocol::DateTime value) {
    return protocol::formatDateTime("dd/mm/yyyy", value);
}

std::string clockText(protocol::DateTime value) {
    return protocol::formatDateTime("dd/mm/yyyy hh:nn:ss", value);
}

// For log lines with accented letters, whose literals are UTF-8; pure ASCII lines go to the log
// directly because their bytes are the same in Latin-1.
std::string logText(std::string_view utf8) {
    return protocol::utf8ToLatin1(utf8);
}

}  // namespace

TMultiClockDevice_UTControl::TMultiClockDevice_UTControl(int32_t clockNumber, Traits traits)
    : TMultiClockDevice(clockNumber), m_traits(std::move(traits)) {}

std::string TMultiClockDevice_UTControl::ConnectingLine() const {
    return "Conectando con: IP:" + Row().IP + " - Port:" + std::to_string(kVendorPort) +
           " - id: " + std::to_string(ClockNumber());
}

// --- downloads

bool TMultiClockDevice_UTControl::DownloadEvents() {
    return Download(true);
}

bool TMultiClockDevice_UTControl::DownloadAllEvents() {
    return Download(false);
}

// Both downloads run here; newOnly picks the load and next calls, which must stay paired, and
// allows the banner and the read mark. The answer is true only when the load succeeded, the
// terminal was enabled again and no record was refused; a terminal with no records to give
// therefore answers true.
bool TMultiClockDevice_UTControl::Download(bool newOnly) {
    const protocol::DateTime start = Now();
    ProgressSink* progress = ProgressRequest();
    if (newOnly && m_traits.downloadBanner) CommLog(2, "DESCARGA EVENTOS " + m_traits.name + "!!!");
    if (Row().COM_PORT != kTcpIpPort) return false;

    // The lock is taken before the shared control is used and is released by its destructor at
    // each return, the early ones below included.
    const auto lock = platform::lockVendorControl(m_traits.control);
    platform::VendorClockControl& control = platform::sharedVendorControl(m_traits.control);
    const int machine = ClockNumber();
    if (!control.setNetworkAddress(Row().IP, kVendorPort)) return false;
    InfoChanged(Now());
    if (!control.open(machine, 0)) return false;

    bool result = false;
    // The terminal is disabled only while the records are loaded; it is enabled again before they
    // are walked, so slow storing does not keep it out of use. If that enabling fails, no record
    // is read and the download answers false.
    if (control.setEnabled(machine, false)) {
        if (newOnly && m_traits.setsReadMark) control.setReadMark(true);
        const bool loaded =
            newOnly ? control.loadNewRecords(machine) : control.loadAllRecords(machine);
        if (!loaded) {
            const int code = control.lastError();
            protocol::WriteDebugLog("Error de descarga " + m_traits.name + ": " +
                                        std::string(platform::vendorErrorText(code)),
                                    true);
        } else if (control.setEnabled(machine, true)) {
            // Counted from the start of the download, not from the first record: after a load of 4
            // seconds, the first record with a valid date reports at once.
            protocol::DateTime lastReport = start;
            result = true;
            platform::VendorRecord record;
            while (newOnly ? control.nextNewRecord(machine, record)
                           : control.nextRecord(machine, record)) {
                const protocol::CivilDateTime time{
                    record.year,   record.month,  record.day, record.hour,
                    record.minute, record.second, 0};
                protocol::DateTime when;
                const bool valid = protocol::DateTime::tryFromCivil(time, when);
                const protocol::DateTime now = Now();
                // An impossible date leaves nothing to print, so such a record gives no progress
                // line and does not restart the gap.
                if (valid && now.milliseconds() - lastReport.milliseconds() > kProgressGapMs) {
                    const std::string line = "Cargando fichadas al " + dateText(when);
                    CommLog(2, newOnly ? line : line + "...");
                    // The percent is always 0, as the loop has no total to measure against; the
                    // sink may be null when nobody asked for progress.
                    if (progress) progress->ReportProgress(line + "...", 0);
                    lastReport = now;
                }
                // A punch that cannot be stored ends the reading: the
                // records after it stay in the terminal for the next time.
                // An impossible date is logged and skipped there.
                if (!PostAccesses({TerminalPunch{time, record.enrollNumber}})) {
                    result = false;
                    break;
                }
            }
            if (result) InfoChanged(Now());
        }
        // Also reached after a failed load, which would otherwise leave the terminal disabled;
        // after a good load it repeats the call made before the reading.
        control.setEnabled(machine, true);
    }
    InfoChanged(Now());
    control.close();
    return result;
}

// --- clock

bool TMultiClockDevice_UTControl::GetDateTime(protocol::DateTime& value) {
    // `value` is written only when a valid date was read; on failure the caller's value stays as
    // it was.
    CommLog(2, "Inicio GetDateTime " + m_traits.name);
    CommLog(2, "Conectando con " + Row().IP + " / id: " + std::to_string(ClockNumber()));
    bool result = false;
    if (Row().COM_PORT == kTcpIpPort) {
        const auto lock = platform::lockVendorControl(m_traits.control);
        platform::VendorClockControl& control = platform::sharedVendorControl(m_traits.control);
        const int machine = ClockNumber();
        CommLog(2, logText("Conexión TCP"));
        if (control.setNetworkAddress(Row().IP, kVendorPort)) CommLog(2, "IP establecida");
        platform::VendorClock clock;
        bool read = false;
        if (control.open(machine, 0)) {
            CommLog(2, "Puerto COMM abierto");
            CommLog(2, "Se conecto... deshabilitando fichero");
            if (control.setEnabled(machine, false)) {
                CommLog(2, "Fichero deshabilitado. Solicitando fecha y hora.");
                read = control.readClock(machine, clock);
                // Enabled again whether or not the clock could be read, and before the reading is
                // checked.
                control.setEnabled(machine, true);
            } else {
                CommLog(2, "No se deshabilito.");
            }
        }
        // The terminal's seconds are not taken: the machine's stand in.
        protocol::DateTime terminal;
        // The seconds come from the server: a terminal at 14:37 read when the server's clock shows
        // 14:36:42 gives 14:37:42. An impossible date is treated like a failed read.
        if (read &&
            protocol::DateTime::tryFromCivil({clock.year, clock.month, clock.day, clock.hour,
                                              clock.minute, Now().civil().second, 0},
                                             terminal)) {
            value = terminal;
            result = true;
            CommLog(2, "Fecha y hora del equipo: " + clockText(terminal));
        } else {
            CommLog(2, logText("No se logró obtener fecha/hora"));
        }
        control.close();
    }
    if (result) InfoChanged(Now());
    CommLog(2, "Fin GetDateTime");
    return result;
}

// The answer is that of setClockFromPc alone: a control that does not open or a terminal that is
// not disabled leaves it false, and the enabling afterwards does not change it.
bool TMultiClockDevice_UTControl::SetDateTime(protocol::DateTime value) {
    CommLog(2, "Inicio SetDateTime " + m_traits.name);
    CommLog(2, ConnectingLine());
    bool result = false;
    if (Row().COM_PORT == kTcpIpPort) {
        const auto lock = platform::lockVendorControl(m_traits.control);
        platform::VendorClockControl& control = platform::sharedVendorControl(m_traits.control);
        const int machine = ClockNumber();
        CommLog(2, logText("Conexión TCP"));
        control.setNetworkAddress(Row().IP, kVendorPort);
        CommLog(2, "IP establecida");
        if (control.open(machine, 0)) {
            CommLog(2, "Puerto COMM abierto");
            if (control.setEnabled(machine, false)) {
                CommLog(2, "Fichero deshabilitado.");
                // The terminal takes the machine's clock, whatever was asked.
                result = control.setClockFromPc(machine);
                control.setEnabled(machine, true);
            } else {
                CommLog(2, "No se deshabilito.");
            }
        }
        CommLog(2, result ? "Se establecio fecha/hora " + clockText(value)
                          : logText("No se logró establer fecha/hora"));
        control.close();
    }
    if (result) InfoChanged(Now());
    CommLog(2, "Fin SetDateTime");
    return result;
}

// --- user names

bool TMultiClockDevice_UTControl::SetUserNames(protocol::MemTable& users) {
    CommLog(2, "Inicio SetUserNames " + m_traits.name);
    CommLog(2, ConnectingLine());
    if (Row().COM_PORT != kTcpIpPort) return false;
    const auto lock = platform::lockVendorControl(m_traits.control);
    platform::VendorClockControl& control = platform::sharedVendorControl(m_traits.control);
    const int machine = ClockNumber();
    CommLog(2, logText("Conexión TCP"));
    bool result = control.setNetworkAddress(Row().IP, kVendorPort);
    CommLog(2, "IP establecida");
    // Not reached, or not disabled: nothing was written, so no success.
    if (!control.open(machine, 0)) return false;
    CommLog(2, "Puerto COMM abierto");
    if (control.setEnabled(machine, false)) {
        CommLog(2, "Fichero deshabilitado.");
        // `result` starts as the answer of the address call, so a refused address writes no name.
        // The first failed write ends the loop; the names before it are not taken back. An empty
        // table writes nothing and succeeds.
        for (users.first(); result && !users.eof(); users.next()) {
            CommLog(2, users.asString(1));
            // Column 0 of the table holds the user's number, narrowed to int for the control, and
            // column 1 the name.
            result = control.writeUserName(0, machine, static_cast<int>(users.asInteger(0)),
                                           users.asString(1));
            if (result) InfoChanged(Now());
        }
        control.setEnabled(machine, true);
    } else {
        CommLog(2, "No se deshabilito.");
        result = false;
    }
    CommLog(
        2, result ? "Se establecieron los usuarios" : logText("No se logró establer los usuarios"));
    control.close();
    // Comes on top of the call made for each name, once the control is closed; with an empty table
    // it is the only one.
    if (result && m_traits.infoAfterUsers) InfoChanged(Now());
    return result;
}

}  // namespace server::terminals::ut
