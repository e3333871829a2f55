/*
 * Simulates dialling without a modem: a list of names is the phonebook, a set of names is the open
 * connections, and one mutex guards both along with the scripted errors and the counters. A dial
 * checks the phonebook and picks its outcome under the lock, then plays a fixed series of states
 * on a thread. That thread takes the lock again only to record the connection, so the notifier
 * runs with the mutex free.
 */
#include "platform/fake_dial_up.h"

#include <algorithm>
#include <chrono>

namespace platform {

FakeDialUp::~FakeDialUp() {
    // The dial thread uses this object's mutex and connection set, so it has to end before the
    // members are destroyed.
    if (m_dialThread.joinable()) m_dialThread.join();
}

void FakeDialUp::addEntry(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_entries.push_back(name);
}

void FakeDialUp::removeEntry(const std::string& name) {
    std::lock_guard lock(m_mutex);
    // addEntry() accepts duplicates, and this drops every copy of the name. Scripted errors stay,
    // so they apply again if the name is added back.
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), name), m_entries.end());
    m_connected.erase(name);
}

void FakeDialUp::setConnected(const std::string& name, bool connected) {
    std::lock_guard lock(m_mutex);
    if (connected)
        m_connected.insert(name);
    else
        m_connected.erase(name);
}

void FakeDialUp::setDialError(const std::string& name, int error) {
    std::lock_guard lock(m_mutex);
    // Appends without replacing: dial() walks the whole list and the last match wins, so 678
    // followed by 0 for one name means its next dial connects.
    m_errors.emplace_back(name, error);
}

int FakeDialUp::dials() const {
    std::lock_guard lock(m_mutex);
    return m_dials;
}

int FakeDialUp::hangUps() const {
    std::lock_guard lock(m_mutex);
    return m_hangUps;
}

int FakeDialUp::enumerateEntries(std::vector<DialUpEntry>& entries) {
    std::lock_guard lock(m_mutex);
    entries.clear();
    for (const std::string& name : m_entries) {
        DialUpEntry e;
        e.name = name;
        e.phoneNumber = "5550100";
        e.deviceType = "modem";
        e.deviceName = "Modem de prueba";
        entries.push_back(e);
    }
    return 0;
}

int FakeDialUp::activeConnections(std::vector<DialUpConnection>& connections) {
    std::lock_guard lock(m_mutex);
    connections.clear();
    for (const std::string& name : m_connected) {
        DialUpConnection c;
        c.name = name;
        c.clientIp = "10.0.0.2";
        c.serverIp = "10.0.0.1";
        connections.push_back(c);
    }
    return 0;
}

int FakeDialUp::dial(const std::string& entry, DialNotifier notifier) {
    int error = 0;
    {
        std::lock_guard lock(m_mutex);
        // An unknown entry is neither counted nor dialled, and the notifier is not called.
        if (std::find(m_entries.begin(), m_entries.end(), entry) == m_entries.end()) return 623;
        ++m_dials;
        for (const auto& [name, code] : m_errors)
            if (name == entry) error = code;
    }
    // Joined with the mutex released, because the earlier thread needs it to record its
    // connection. A second dial therefore blocks until the first has finished.
    if (m_dialThread.joinable()) m_dialThread.join();
    m_dialThread = std::thread([this, entry, error, notifier = std::move(notifier)] {
        for (int state : {0, 1, 2, 3, 5, 14}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            notifier(0, state, 0);
        }
        if (error != 0) {
            notifier(0, 2, error);
            return;
        }
        {
            // Recorded before the last notification, so a notifier that asks for the active
            // connections already finds the entry.
            std::lock_guard lock(m_mutex);
            m_connected.insert(entry);
        }
        notifier(0, kDialStateConnected, 0);
    });
    return 0;
}

int FakeDialUp::hangUp(const std::string& entry) {
    std::lock_guard lock(m_mutex);
    ++m_hangUps;
    return m_connected.erase(entry) ? 0 : 668;
}

std::string FakeDialUp::errorText(int code) const {
    if (code == 678) return "El equipo remoto no responde.";
    return "Error " + std::to_string(code);
}

}  // namespace platform
