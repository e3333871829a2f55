/*
 * Implements both ends of a small line protocol. On the terminal side, handle cuts one line from
 * the input and answers it from the locked state. On the driver side, exchange carries every
 * request, over a TCP link of its own or the connection's serial line, and gathers the answer
 * lines until the closing one; the clock, download and user name operations build their requests
 * and check the answers around it. Both sides share compactTime and parseCompactTime, so a time
 * has one form on the wire.
 */
#include "tests/sim/sim_line_terminal.h"

#include <charconv>
#include <cstdio>
#include <sstream>

#include "server/terminals/multi_clock_connection.h"
#include "server/terminals/socket_transports.h"

namespace sim {

namespace {

constexpr std::string_view kEnd = "\r\n";
constexpr server::terminals::Milliseconds kAnswerTimeout{1500};

// The whole text must be the number: "12a" stops at the "a" and is refused, as is an empty text.
// out may already have been written when the result is false ("12a" leaves 12 in it).
bool readInt(std::string_view text, int64_t& out) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

std::string punchLines(const std::vector<SimPunch>& punches) {
    std::string out;
    for (const SimPunch& p : punches) {
        out += "P " + std::to_string(p.card) + " " + compactTime(p.when) + "\r\n";
    }
    return out + "END " + std::to_string(punches.size()) + "\r\n";
}

}  // namespace

// Zero padding gives the fixed widths parseCompactTime cuts by: 4 March 2024, 08:05:09 becomes
// 20240304080509.
std::string compactTime(const protocol::CivilDateTime& v) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", v.year, v.month, v.day, v.hour,
                  v.minute, v.second);
    return text;
}

bool parseCompactTime(std::string_view text, protocol::CivilDateTime& out) {
    if (text.size() != 14) return false;
    int parts[6];
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        auto [end, error] =
            std::from_chars(text.data() + at, text.data() + at + widths[i], parts[i]);
        // Each field must use its full width, so a blank or letter inside it fails here; out is
        // written only after all six fields have passed.
        if (error != std::errc() || end != text.data() + at + widths[i]) return false;
        at += widths[i];
    }
    out = {parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], 0};
    return true;
}

// --- the terminal

size_t SimLineProtocol::handle(std::string_view input, std::string& answer) {
    const size_t end = input.find(kEnd);
    if (end == std::string_view::npos) return 0;
    const std::string_view line = input.substr(0, end);
    if (line == "TIME?") {
        answer = "TIME " + compactTime(m_state.clock().civil()) + "\r\n";
    } else if (line.starts_with("TIME ")) {
        protocol::CivilDateTime c;
        protocol::DateTime value;
        // Digits such as month 13 get through parseCompactTime, so the clock is set only if
        // tryFromCivil accepts the fields too.
        if (parseCompactTime(line.substr(5), c) && protocol::DateTime::tryFromCivil(c, value)) {
            m_state.setClock(value);
            answer = "OK\r\n";
        } else {
            answer = "ERR\r\n";
        }
    } else if (line == "NEW?") {
        answer = punchLines(m_state.unread());
    } else if (line == "ALL?") {
        answer = punchLines(m_state.all());
    } else if (line.starts_with("READ ")) {
        int64_t n = 0;
        // The sign is checked because markRead takes an unsigned count: -1 would turn into a huge
        // number and mark everything read. A count above the unread punches still answers OK, as
        // markRead limits it.
        answer = readInt(line.substr(5), n) && n >= 0 ? (m_state.markRead(n), "OK\r\n") : "ERR\r\n";
    } else if (line.starts_with("USER ")) {
        const std::string_view rest = line.substr(5);
        const size_t space = rest.find(' ');
        int64_t number = 0;
        if (space != std::string_view::npos && readInt(rest.substr(0, space), number)) {
            // Only the first space separates, so a name may hold spaces: "USER 7 Front Door"
            // stores "Front Door" under 7.
            m_state.setUserName(number, std::string(rest.substr(space + 1)));
            answer = "OK\r\n";
        } else {
            answer = "ERR\r\n";
        }
    } else {
        answer = "ERR\r\n";
    }
    // The line is consumed even when the answer is ERR; otherwise the same bad line would be read
    // again and block those behind it.
    return end + kEnd.size();
}

// --- the driver

bool SimLineDevice::exchange(const std::string& request, std::string_view last,
                             std::string& answer) {
    auto* connection = Connection();
    if (!connection) return false;
    answer.clear();
    if (Row().COM_PORT == server::terminals::kTcpIpPort) {
        const std::string& address = Row().IP;
        const size_t colon = address.rfind(':');
        uint16_t port = 0;
        if (colon == std::string::npos) return false;
        std::from_chars(address.data() + colon + 1, address.data() + address.size(), port);
        server::terminals::TMultiClockConnection::Link link(
            *connection, std::make_unique<server::terminals::TcpTransport>(
                             address.substr(0, colon), port, std::chrono::milliseconds(1000)));
        if (!link->open()) {
            CommLog(2, "No se pudo conectar con " + address);
            return false;
        }
        CommLog(0, request);
        if (!link->send(request)) return false;
        for (;;) {
            std::string line;
            if (!link->receiveTerminated(kAnswerTimeout, kEnd, line)) {
                // A line cut short goes to the log but not into answer. Lines received before it
                // stay there, so callers must look at the result first.
                if (!line.empty()) CommLog(1, line);
                return false;
            }
            CommLog(1, line);
            answer += line;
            if (last.empty() || line.starts_with(last)) return true;
        }
    }
    if (!connection->Send(request)) return false;
    for (;;) {
        std::string line;
        connection->ReceiveTerminated(kAnswerTimeout, kEnd, line);
        // On the serial line the missing CR LF is what tells that the answer stopped early.
        if (!line.ends_with(kEnd)) return false;
        answer += line;
        if (last.empty() || line.starts_with(last)) return true;
    }
}

bool SimLineDevice::GetDateTime(protocol::DateTime& value) {
    std::string answer;
    // An ERR line does not end the wait, as it does not start with "TIME "; exchange reads on
    // until no full line comes and fails. The second test refuses an answer where another line
    // came before the time.
    if (!exchange("TIME?\r\n", "TIME ", answer) || !answer.starts_with("TIME ")) return false;
    protocol::CivilDateTime c;
    if (!parseCompactTime(std::string_view(answer).substr(5, 14), c) ||
        !protocol::DateTime::tryFromCivil(c, value)) {
        return false;
    }
    InfoChanged(Now());
    return true;
}

bool SimLineDevice::SetDateTime(protocol::DateTime value) {
    std::string answer;
    return exchange("TIME " + compactTime(value.civil()) + "\r\n", {}, answer) &&
           answer == "OK\r\n";
}

// The order protects the punches: the list is fetched, parsed in full and posted before READ is
// sent. If any earlier step fails they stay unread in the terminal, and the next DownloadEvents
// gets them again.
bool SimLineDevice::download(const char* request, bool markRead) {
    server::terminals::ProgressSink* progress = ProgressRequest();
    std::string answer;
    if (!exchange(request, "END ", answer)) return false;
    InfoChanged(Now());
    std::vector<server::terminals::TerminalPunch> batch;
    std::istringstream lines(answer);
    std::string line;
    while (std::getline(lines, line)) {
        // getline removes only the LF; a CR left at the end would make the time 15 characters long
        // and parseCompactTime would refuse it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.starts_with("P ")) continue;
        // In "P 1234 20240304080509" the search from 2 finds the space at 6, so the card is the 4
        // characters from 2 and the time starts at 7.
        const size_t space = line.find(' ', 2);
        int64_t card = 0;
        protocol::CivilDateTime when;
        if (space == std::string::npos ||
            !readInt(std::string_view(line).substr(2, space - 2), card) ||
            !parseCompactTime(std::string_view(line).substr(space + 1), when)) {
            CommLog(2, "Linea invalida: " + line);
            return false;  // garbage: nothing is stored, nothing marked
        }
        batch.push_back({when, card});
    }
    if (progress)
        progress->ReportProgress("Fichadas recibidas: " + std::to_string(batch.size()), 50);
    if (!PostAccesses(batch)) return false;
    if (!markRead || batch.empty()) return true;
    // READ carries the number of punches posted, not "all": if 3 were listed and a fourth arrived
    // since, READ 3 leaves the fourth unread.
    return exchange("READ " + std::to_string(batch.size()) + "\r\n", {}, answer) &&
           answer == "OK\r\n";
}

bool SimLineDevice::DownloadEvents() {
    return download("NEW?\r\n", true);
}

// Nothing is marked read, so punches still unread are offered again by a later DownloadEvents.
bool SimLineDevice::DownloadAllEvents() {
    return download("ALL?\r\n", false);
}

// Sends the rows from the table's current one onward and stops at the first refusal, with the
// cursor on that row and the earlier names already set in the terminal. With no row left to send
// the result is false.
bool SimLineDevice::SetUserNames(protocol::MemTable& users) {
    const int number = users.fieldIndex("NUMBER");
    const int name = users.fieldIndex("NAME");
    bool ok = false;
    for (; !users.eof(); users.next()) {
        std::string answer;
        ok = exchange("USER " + std::to_string(users.asInteger(number)) + " " +
                          users.asString(name) + "\r\n",
                      {}, answer) &&
             answer == "OK\r\n";
        if (!ok) return false;
        InfoChanged(Now());
    }
    return ok;
}

server::terminals::ClockFamily simLineFamily() {
    return {{"SIMLINE"},
            std::string(SimLineDevice::kFamily),
            [](int32_t n) { return std::make_unique<SimLineDevice>(n); },
            server::terminals::ClockTransportKind::Text,
            "9600;8;N;0;F;F",
            "",
            {}};
}

}  // namespace sim
