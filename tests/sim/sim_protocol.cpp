/*
 * Keeps a simulated terminal's memory behind one mutex. Punches stay in one list in order of
 * arrival, and a single count splits it into a read front and an unread tail. Each method locks
 * for itself and lists are handed out as copies, so two calls in a row are not one step: a punch
 * may arrive between them.
 */
#include "tests/sim/sim_protocol.h"

#include <algorithm>

namespace sim {

void SimTerminalState::addPunch(int64_t card, protocol::CivilDateTime when) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_punches.push_back({card, when});
}

std::vector<SimPunch> SimTerminalState::unread() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_punches.begin() + static_cast<std::ptrdiff_t>(m_read), m_punches.end()};
}

std::vector<SimPunch> SimTerminalState::all() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_punches;
}

size_t SimTerminalState::markRead(size_t n) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 5 punches, 3 of them read, n = 10 marks min(10, 2) = 2. m_read thus never passes the
    // list's size, which unread() needs for its start iterator.
    const size_t marked = std::min(n, m_punches.size() - m_read);
    m_read += marked;
    return marked;
}

size_t SimTerminalState::readCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_read;
}

protocol::DateTime SimTerminalState::clock() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return protocol::DateTime::fromMilliseconds(protocol::DateTime::now().milliseconds() +
                                                m_offset.count());
}

void SimTerminalState::setClock(protocol::DateTime value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the distance to the machine's clock is stored, so the set time runs on: a value one
    // hour ahead gives 3600000 ms. setClockOffset changes the same distance without counting as a
    // clock set.
    m_offset =
        std::chrono::milliseconds(value.milliseconds() - protocol::DateTime::now().milliseconds());
    ++m_clockSets;
}

void SimTerminalState::setClockOffset(std::chrono::milliseconds offset) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_offset = offset;
}

std::chrono::milliseconds SimTerminalState::clockOffset() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_offset;
}

int SimTerminalState::clockSets() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clockSets;
}

void SimTerminalState::setUserName(int64_t number, std::string name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_names[number] = std::move(name);
}

std::map<int64_t, std::string> SimTerminalState::userNames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_names;
}

}  // namespace sim
