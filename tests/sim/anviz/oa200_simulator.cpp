/*
 * Answers the comma-separated text commands of a simulated terminal, one CR LF line per call.
 * handle() cuts a line off the input, logs it, splits it into fields and builds the answer from
 * state that a test scripts and reads through the other methods. One mutex guards that state,
 * because the two sides run on different threads. The clock is kept as an offset from the host's
 * time, so it goes on running between calls.
 */
#include "tests/sim/anviz/oa200_simulator.h"

#include <charconv>

namespace sim {

namespace {

// Empty fields are kept so that positions stay fixed: "1,ygmod,7,Ann,,0,2" gives seven parts with
// an empty fifth. Empty text gives one empty part.
std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> parts;
    for (;;) {
        const size_t comma = text.find(',');
        parts.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return parts;
        text.remove_prefix(comma + 1);
    }
}

// from_chars leaves value at 0 for empty, non-numeric or overflowing text and stops at the first
// non-digit, so "12x" gives 12.
int number(std::string_view text) {
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Nothing is padded with zeros: 5 March 2024, 07:04:09 becomes "2024-3-5 7:4:9".
std::string timeText(const protocol::CivilDateTime& c) {
    return std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day) +
           " " + std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
           std::to_string(c.second);
}

}  // namespace

Oa200Simulator::Oa200Simulator(int address, std::string serial)
    : m_address(address), m_serial(std::move(serial)) {}

// Returns the number of bytes consumed: 0 until a CR LF has arrived, then the line plus 2, so
// "(5,sysclock)" and its line end give 14. Ignored lines are consumed too, but leave answer
// untouched.
size_t Oa200Simulator::handle(std::string_view input, std::string& answer) {
    const size_t end = input.find("\r\n");
    if (end == std::string_view::npos) return 0;
    const std::string_view line = input.substr(0, end);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Logged before any check, so requests() also shows malformed lines and those for other
    // addresses.
    m_requests.emplace_back(input.substr(0, end + 2));
    // The size test comes first: front() and back() need a character, and the substr below
    // subtracts 2.
    if (line.size() < 2 || line.front() != '(' || line.back() != ')') return end + 2;
    const std::vector<std::string> f = split(line.substr(1, line.size() - 2));
    if (f.size() < 2) return end + 2;
    const std::string& command = f[1];
    if (command == "sysinfo") {
        answer = "(" + m_serial + ",sysinfo,OA200)\r\n";
        return end + 2;
    }
    if (number(f[0]) != m_address) return end + 2;  // another terminal's
    const std::string a = "(" + std::to_string(m_address) + ",";
    const auto now = protocol::DateTime::fromMilliseconds(protocol::DateTime::now().milliseconds() +
                                                          m_clockOffsetMs);
    if (command == "sysclock") {
        answer = a + "sysclock," + timeText(now.civil()) + ")\r\n";
    } else if ((command == "setdate" || command == "settime") && f.size() == 5) {
        // Starting from the simulated time lets setdate keep the time of day and settime keep the
        // date.
        protocol::CivilDateTime c = now.civil();
        if (command == "setdate") {
            c.year = number(f[2]), c.month = number(f[3]), c.day = number(f[4]);
        } else {
            c.hour = number(f[2]), c.minute = number(f[3]), c.second = number(f[4]);
        }
        protocol::DateTime set;
        if (protocol::DateTime::tryFromCivil(c, set)) {
            // With the host at 10:00:00, setting 10:05:00 stores 300000 ms, which later reads add
            // to the host's time. A refused value leaves the offset as it was.
            m_clockOffsetMs = set.milliseconds() - protocol::DateTime::now().milliseconds();
            answer = a + command + ",ok)\r\n";
        } else {
            answer = a + command + ",err)\r\n";
        }
    } else if (command == "kqdata") {
        answer = a + "kqdata," + std::to_string(m_records.size()) + ")\r\n";
        // Without records the count line is the whole answer, with no kqdataend after it.
        if (!m_records.empty()) {
            for (const std::string& record : m_records) answer += record + "\r\n";
            answer += a + "kqdataend)\r\n";
        }
    } else if (command == "syscount") {
        // A negative m_reportedCount means no override. kqclr does not reset an override, so it
        // outlives the records.
        const int count =
            m_reportedCount >= 0 ? m_reportedCount : static_cast<int>(m_records.size());
        answer = a + "syscount,0,0," + std::to_string(count) + ")\r\n";
    } else if (command == "kqclr") {
        m_records.clear();
        ++m_clears;
        answer = a + "kqclr,ok)\r\n";
    } else if (command == "ygmod" && f.size() == 7) {
        const int user = number(f[2]);
        // Must be looked up before the assignment below, since m_users[user] inserts a missing
        // user.
        const bool known = m_users.contains(user);
        m_users[user] = {f[3], number(f[6])};
        answer = a + (known ? "ygchg" : "ygadd") + ",ok)\r\n";
    } else {
        // Known commands with the wrong number of fields end up here too, for example a setdate
        // without its day.
        answer = a + command + ",err)\r\n";
    }
    return end + 2;
}

// Takes no lock itself: addRecordLine does, and a std::mutex must not be locked twice by one
// thread.
void Oa200Simulator::addPunch(int64_t card, const protocol::CivilDateTime& when) {
    addRecordLine("(" + std::to_string(m_address) + ",0," + std::to_string(card) + "," +
                  timeText(when) + ")");
}

void Oa200Simulator::addRecordLine(std::string line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(std::move(line));
}

size_t Oa200Simulator::records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.size();
}

int Oa200Simulator::clears() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clears;
}

void Oa200Simulator::setReportedCount(int count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reportedCount = count;
}

void Oa200Simulator::setClock(protocol::DateTime value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clockOffsetMs = value.milliseconds() - protocol::DateTime::now().milliseconds();
}

protocol::DateTime Oa200Simulator::clock() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return protocol::DateTime::fromMilliseconds(protocol::DateTime::now().milliseconds() +
                                                m_clockOffsetMs);
}

std::map<int, Oa200Simulator::User> Oa200Simulator::users() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_users;
}

std::vector<std::string> Oa200Simulator::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

}  // namespace sim
