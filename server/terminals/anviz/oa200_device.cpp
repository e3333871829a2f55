/*
 * Talks to a terminal in request and answer lines, over the base class's connection or over a
 * socket the listener hands in. Operations that reach the terminal go through Query, which takes
 * over a waiting socket, sends one command and reads until a matching group arrives;
 * DownloadEvents then reads the record lines itself. The operating thread uses m_socket without a
 * lock but replaces it only under m_socketMutex, because Attach may interrupt it from the
 * listener's thread. A broken network link ends in Detach, after which exchanges fail until
 * another socket is attached.
 */
#include "server/terminals/anviz/oa200_device.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "protocol/debug_log.h"
#include "server/terminals/anviz/oa200_listener.h"
#include "server/terminals/comm_log.h"
#include "server/terminals/multi_clock_connection.h"
#include "server/terminals/multi_clock_controller.h"

namespace server::terminals::anviz {

namespace {

constexpr int kClockTimeout = 2;         // seconds: sysclock, setdate, settime, syscount, ygmod
constexpr int kDataTimeout = 360;        // kqdata
constexpr int kClearTimeout = 40;        // kqclr
constexpr Milliseconds kReadSlice{500};  // a stop is seen within one slice
constexpr Milliseconds kIdleRetry{100};
// Bounds on what a terminal may send: a record line, the records of one
// download.
constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxRecords = 1'000'000;

bool answersCommand(std::string_view sent, std::string_view answered) {
    if (sent == "ygmod") return answered == "ygmod" || answered == "ygadd" || answered == "ygchg";
    return answered == sent;
}

// Strips spaces and control characters, line ends included. The cast keeps bytes from 0x80 up,
// such as accented letters, from comparing as negative and being stripped too.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

TMultiClockDevice_Anviz::TMultiClockDevice_Anviz(int32_t clockNumber)
    : TMultiClockDevice(clockNumber) {}

TMultiClockDevice_Anviz::~TMultiClockDevice_Anviz() {
    // Remove waits for the mutex the listener holds while it hands over a connection, so no Attach
    // can reach this object once its members start to go.
    if (m_listener) m_listener->Remove(this);
}

bool TMultiClockDevice_Anviz::IsNetwork() const {
    return Row().COM_PORT == kTcpIpPort;
}

void TMultiClockDevice_Anviz::Configure(const ClockDeviceRow& row) {
    TMultiClockDevice::Configure(row);
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        m_attached = false;
    }
    // A terminal on a serial port never connects: only network terminals
    // wait for the listener.
    if (!IsNetwork() || m_listener) return;
    const TerminalListenerSettings settings =
        Controller() ? Controller()->Settings().listener : TerminalListenerSettings{};
    m_listener = TMultiClockDevice_Anviz_Listener::Acquire(settings);
    // From here on the listener's thread may read Row() and SerialNumber(), so the base Configure
    // has to run first. The m_listener test above keeps a repeated Configure from listing the
    // device twice.
    m_listener->Add(this);
}

// --- the connection handed over by the listener

void TMultiClockDevice_Anviz::Attach(std::unique_ptr<ClockTransport> connection) {
    // Only parks the new connection: m_socket may be in use by an operation at this moment, so it
    // is interrupted but not replaced. A second hand-over before the first is taken destroys the
    // first.
    std::lock_guard<std::mutex> lock(m_socketMutex);
    if (m_socket) m_socket->interrupt();  // a wait on the old one ends now
    m_handedOver = std::move(connection);
    m_attached = true;
}

bool TMultiClockDevice_Anviz::Replaced() const {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return m_handedOver != nullptr;
}

bool TMultiClockDevice_Anviz::Attached() const {
    std::lock_guard<std::mutex> lock(m_socketMutex);
    return m_attached;
}

void TMultiClockDevice_Anviz::TakeAttached() {
    std::unique_ptr<ClockTransport> replaced;
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        if (!m_handedOver) return;
        // Moved out rather than destroyed here, so that the old transport is closed after the
        // mutex is released.
        replaced = std::move(m_socket);
        m_socket = std::move(m_handedOver);
    }
    if (replaced) CommLog(2, "El terminal se conecto de nuevo: se cierra la conexion anterior");
}

void TMultiClockDevice_Anviz::Detach(std::string_view reason) {
    std::unique_ptr<ClockTransport> closed;
    {
        std::lock_guard<std::mutex> lock(m_socketMutex);
        // Emptying m_socket under the mutex keeps Attach from interrupting a transport that is
        // being destroyed; the destruction itself happens on return, outside the lock.
        closed = std::move(m_socket);
        // A connection handed over meanwhile is a fresh one: it stays.
        m_attached = m_handedOver != nullptr;
    }
    CommLog(2, std::string("Conexion con el terminal perdida: ") + std::string(reason));
}

// Direction 0 is a line sent and 1 is text received. Without a Connection() the port is described
// from the row's IP.
void TMultiClockDevice_Anviz::NetworkLog(int direction, std::string_view text, int error) {
    const bool forced = Controller() && Controller()->Services().commLogForced();
    const std::string port = Connection() ? Connection()->PortDescription() : "TCP:" + Row().IP;
    writeCommLog(static_cast<CommDirection>(direction), port, text, error, forced);
}

bool TMultiClockDevice_Anviz::Stopping() const {
    return Connection() && Connection()->Stopping();
}

void TMultiClockDevice_Anviz::Pause(Milliseconds howLong) const {
    // The stop is tested only before sleeping; a pause once begun runs its full length.
    if (howLong.count() > 0 && !Stopping()) std::this_thread::sleep_for(howLong);
}

bool TMultiClockDevice_Anviz::SendLine(const std::string& line) {
    if (!IsNetwork()) return Connection() && Connection()->Send(line);
    if (!m_socket) return false;
    const bool sent = m_socket->send(line);
    // Logged before Detach, which empties m_socket and with it the error code.
    NetworkLog(0, line, m_socket->lastError());
    if (!sent) Detach("error al enviar");
    return sent;
}

// Appends to `line` in slices, so text that came before a timeout is kept and a false result may
// still leave a partial line for the caller.
bool TMultiClockDevice_Anviz::ReadLine(Clock::time_point deadline, std::string& line) {
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline || Stopping()) return false;
        // The cast rounds down, so 0.4 ms left would become a wait of zero; the added millisecond
        // makes it 1 ms. With 3 s left the slice is the full 500 ms.
        const Milliseconds slice = std::min(
            kReadSlice, std::chrono::duration_cast<Milliseconds>(deadline - now) + Milliseconds(1));
        const size_t before = line.size();
        if (!IsNetwork()) {
            if (!Connection()) return false;
            Connection()->ReceiveTerminated(slice, "\n", line);
            // A line that cannot be read answers at once: not in a busy loop.
            if (line.size() == before && Clock::now() - now < slice / 2) Pause(kIdleRetry);
        } else {
            if (!m_socket) return false;
            const bool complete = m_socket->receiveTerminated(slice, "\n", line);
            const int error = m_socket->lastError();
            // Earlier slices are already in the log, so only the bytes past `before` are written.
            if (line.size() > before) NetworkLog(1, line.substr(before), error);
            // An incomplete read with error 0 is just a slice that ran out, and the loop goes on;
            // any other code means the link is broken.
            if (!complete && error != 0) {
                Detach("error al recibir");
                return false;
            }
            // Catches the wait that Attach interrupted. Detach then drops the old socket but
            // leaves m_attached true, since the new one is waiting for the next Query.
            if (!complete && Replaced()) {
                Detach("el terminal abrio otra conexion");
                return false;
            }
        }
        if (!line.empty() && line.back() == '\n') return true;
        if (line.size() > kMaxLine) {
            CommLog(2, "Linea demasiado larga: se descarta");
            // Dropping the connection also drops the unread remainder of the line. A serial line
            // has no such step: only the text gathered so far is discarded.
            if (IsNetwork()) Detach("linea demasiado larga");
            line.clear();
            return false;
        }
    }
}

bool TMultiClockDevice_Anviz::Query(std::string_view command, TDeviceAnswer& answer,
                                    int timeoutSeconds, std::string_view arguments) {
    bool matched = false;
    try {
        // The one point where a handed-over connection comes into use, so a command and its answer
        // never span two sockets.
        if (IsNetwork()) TakeAttached();
        if (SendLine(oa200Request(ClockNumber(), command, arguments))) {
            const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
            // ReadLine may detach the socket on failure, hence the m_socket test before each
            // further read.
            while (!matched && Clock::now() < deadline && !Stopping() &&
                   (!IsNetwork() || m_socket)) {
                std::string line;
                const bool more = ReadLine(deadline, line);
                line = std::string(trimmed(line));
                if (line.empty()) {
                    if (!more) break;
                    Pause(m_timing.emptyLine);
                    continue;
                }
                InfoChanged(Now());
                TDeviceAnswer group;
                // One line may carry several groups, and those of other commands are passed over.
                // Whatever follows the matching group on the line is discarded with it.
                while (!matched && Clock::now() < deadline && cutOa200Group(line, group)) {
                    matched = answersCommand(command, group.command);
                    // Copied even when the command does not match, so `answer` means something
                    // only when Query returns true.
                    answer = group;
                    Pause(m_timing.afterGroup);
                }
            }
        }
    } catch (const std::exception& e) {
        // An exception counts as no answer: callers see false, and the closing pause still
        // applies.
        protocol::WriteDebugLog(std::string("Error al consultar reloj: ") + e.what(), true);
        matched = false;
    }
    Pause(m_timing.afterQuery);
    return matched;
}

// --- operations

bool TMultiClockDevice_Anviz::GetDateTime(protocol::DateTime& value) {
    TDeviceAnswer answer;
    if (!Query("sysclock", answer, kClockTimeout)) return false;
    protocol::DateTime read;
    // `value` is written only after the date proves valid; on failure the caller's value is
    // untouched.
    if (!protocol::DateTime::tryFromCivil(parseOa200DateTime(answer.elements[1]), read)) {
        CommLog(2, "Fecha invalida del terminal: " + answer.elements[1]);
        return false;
    }
    value = read;
    return true;
}

bool TMultiClockDevice_Anviz::SetDateTime(protocol::DateTime value) {
    CommLog(2, "Inicio SetDateTime EP300");
    // Read once, so that date and time come from the same instant.
    const protocol::DateTime now = Now();
    const protocol::CivilDateTime date = (value.isZero() ? now : value).civil();
    // A zero value stands for the server's time, with the time of day sent one second ahead:
    // 10:15:07 goes out as 10:15:08. At 23:59:59 the sum is 00:00:00, which with today's date
    // would put the terminal almost a day back, so 23:59:59 is sent. An explicit value goes out
    // unchanged, midnight included.
    protocol::CivilDateTime time = value.isZero() ? addMs(now, 1000).civil() : value.civil();
    if (value.isZero() && time.hour == 0 && time.minute == 0 && time.second == 0) {
        // One second before midnight the date sent is still today's.
        time.hour = 23;
        time.minute = 59;
        time.second = 59;
    }
    TDeviceAnswer answer;
    // The date goes first; if it is not acknowledged, the time is not sent.
    if (!Query("setdate", answer, kClockTimeout, oa200DateArguments(date)) ||
        answer.elements[1] != "ok") {
        return false;
    }
    return Query("settime", answer, kClockTimeout, oa200TimeArguments(time)) &&
           answer.elements[1] == "ok";
}

bool TMultiClockDevice_Anviz::DownloadEvents() {
    TDeviceAnswer answer;
    if (!Query("kqdata", answer, kDataTimeout)) return false;
    // The announced count only tells an empty terminal from one with records. Completeness is
    // judged later, by the end marker and by syscount.
    const auto count = oa200Number(answer.elements[1]);
    if (!count) {
        CommLog(2, "Cantidad de registros invalida: " + answer.elements[1]);
        return false;
    }
    if (*count < 1) {
        CommLog(2, "El terminal no tiene registros");
        return true;
    }

    // The records, one line each, up to the end marker.
    std::vector<TerminalPunch> punches;
    bool ended = false;
    // One deadline for all the records together, ten minutes by default, not one per line.
    const auto deadline = Clock::now() + m_timing.records;
    // Leaving at the record limit keeps `ended` false, so the punches are stored but the terminal
    // is not cleared.
    while (!ended && punches.size() < kMaxRecords) {
        std::string line;
        const bool more = ReadLine(deadline, line);
        if (line.find(kOa200DataEnd) != std::string::npos) {
            ended = true;
            break;
        }
        // A line makes at most one punch, however many groups it holds.
        std::string rest(trimmed(line));
        TDeviceAnswer record;
        bool any = false;
        while (cutOa200Group(rest, record)) any = true;
        if (any) {
            // An unreadable user number becomes 0 instead of dropping the record, which keeps
            // punches.size() comparable with the terminal's own count.
            punches.push_back({parseOa200DateTime(record.elements[2]),
                               oa200Number(record.elements[1]).value_or(0)});
        } else if (!rest.empty()) {
            CommLog(2, "Linea sin registro: " + rest);  // makes no punch
        }
        if (!more) break;
    }
    // Storing comes before any clearing, and a failure here returns with the terminal's records
    // intact.
    if (!PostAccesses(punches)) return false;
    if (!ended) {
        CommLog(2, "Lectura incompleta: no se borran los registros del terminal");
        return false;
    }
    InfoChanged(Now());
    // A punch made during the download raises the terminal's count: with 120 read and 121 counted
    // nothing is cleared, or the extra one would be lost. An unreadable count compares unequal and
    // has the same effect.
    if (Query("syscount", answer, kClockTimeout) &&
        oa200Number(answer.elements[3]) == static_cast<int64_t>(punches.size())) {
        // The result is not checked: the punches are already stored, so the download succeeds
        // either way.
        Query("kqclr", answer, kClearTimeout);
    } else {
        CommLog(2, "La cantidad del terminal no coincide: no se borran sus registros");
    }
    return true;
}

bool TMultiClockDevice_Anviz::DownloadAllEvents() {
    throw EUnsupportedTerminalOperation("El terminal OA200 no permite descargar todos los eventos");
}

bool TMultiClockDevice_Anviz::SetUserNames(protocol::MemTable& users) {
    if (users.isEmpty()) return false;
    const int numberField = users.fieldIndex("NUMBER");
    const int nameField = users.fieldIndex("NAME");
    const int doorField = users.fieldIndex("ENABLE_DOOR_OPEN");
    bool all = true;
    for (; !users.eof(); users.next()) {
        std::string name = users.asString(nameField);
        // Commas separate the arguments, so one inside a name would shift the fields after it.
        std::replace(name.begin(), name.end(), ',', ' ');
        const auto number = static_cast<uint16_t>(users.asInteger(numberField));
        // User 12 named "Desk,Front" with the door enabled gives "12,Desk Front,,0,31"; without
        // the door the last field is 15.
        const std::string arguments = std::to_string(number) + "," + name + ",,0," +
                                      (users.asBoolean(doorField) ? "31" : "15");
        TDeviceAnswer answer;
        if (!Query("ygmod", answer, kClockTimeout, arguments) || answer.elements[1] != "ok") {
            CommLog(2, "El terminal no confirmo el usuario " + std::to_string(number));
            // One unconfirmed user makes the result false, but the remaining users are still sent.
            all = false;
        }
        Pause(m_timing.betweenUsers);
    }
    return all;
}

}  // namespace server::terminals::anviz
