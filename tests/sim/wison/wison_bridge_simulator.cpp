/*
 * Plays an HTTP bridge in front of one simulated terminal. The endpoint feeds received bytes to
 * the HTTP protocol, which calls Answer for each request; Answer records the target, then replies
 * with a scripted body if there is one, or else builds the reply from the terminal's state.
 * m_mutex guards the script and the request record, while the punches and the clock have the
 * state's own lock.
 */
#include "tests/sim/wison/wison_bridge_simulator.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "protocol/date_time.h"

namespace sim {

WisonBridgeSimulator::WisonBridgeSimulator()
    : m_protocol([this](const SimHttpRequest& request) { return Answer(request); }),
      m_endpoint(std::make_unique<SimTcpEndpoint>(m_protocol)) {}

WisonBridgeSimulator::~WisonBridgeSimulator() {
    // Stopped before any member is destroyed, since requests run through Answer, which uses them.
    m_endpoint->stop();
}

std::string WisonBridgeSimulator::address() const {
    return "127.0.0.1:" + std::to_string(port());
}

void WisonBridgeSimulator::setAnswer(const std::string& verb, std::string body) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The key has the form of a request target, "GetDate" becoming "/GetDate", and must match it
    // exactly. The body is sent as given, without the frame.
    m_answers["/" + verb] = std::move(body);
}

void WisonBridgeSimulator::arriveAfterNextList(SimPunch punch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_late = punch;
}

std::vector<std::string> WisonBridgeSimulator::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

int WisonBridgeSimulator::requestsOf(const std::string& target) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count(m_requests.begin(), m_requests.end(), target));
}

std::string WisonBridgeSimulator::framed(const std::vector<std::string>& lines) {
    std::string body = "<html>\r\n<body>\r\n<pre>\r\n";
    for (const std::string& line : lines) body += line + "\r\n";
    return body + "</pre>\r\n</body></html>\r\n";
}

std::string WisonBridgeSimulator::recordLine(const SimPunch& punch) {
    const protocol::CivilDateTime& t = punch.when;
    char when[32];
    std::snprintf(when, sizeof when, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year,
                  t.hour, t.minute, t.second);
    // Card 1234 on 4 March 2024 at 08:05:09 gives "1;0;1234;2;0;0;04/03/2024 08:05:09;1".
    return "1;0;" + std::to_string(punch.card) + ";2;0;0;" + when + ";1";
}

SimHttpAnswer WisonBridgeSimulator::Answer(const SimHttpRequest& request) {
    std::optional<SimPunch> late;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request.target);
        const auto scripted = m_answers.find(request.target);
        // Returning here leaves a waiting late punch in place: a scripted list does not use it up.
        if (scripted != m_answers.end()) return {200, scripted->second};
        if (request.target == "/GetEvents" || request.target == "/GetTotalEvents") {
            late = std::exchange(m_late, std::nullopt);
        }
    }
    const auto list = [&](const std::vector<SimPunch>& punches) {
        std::vector<std::string> lines;
        for (const SimPunch& punch : punches) lines.push_back(recordLine(punch));
        // The punches were copied before this call, so the late one is missing from this list but
        // already unread in the state when the client sends its next request.
        if (late) m_state.addPunch(late->card, late->when);
        return SimHttpAnswer{200, framed(lines)};
    };
    if (request.target == "/GetDate") {
        return {200,
                framed({protocol::formatDateTime("dd/mm/yyyy hh:nn:ss.zzz", m_state.clock())})};
    }
    if (request.target == "/GetEventCount") {
        return {200, framed({std::to_string(m_state.unread().size())})};
    }
    if (request.target == "/GetEvents") return list(m_state.unread());
    if (request.target == "/GetTotalEvents") return list(m_state.all());
    if (request.target == "/GeneralLogDataReaded") {
        m_state.markRead(m_state.unread().size());
        return {200, framed({"OK"})};
    }
    return {404, framed({"ERROR"})};
}

}  // namespace sim
