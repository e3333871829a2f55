#pragma once
// FakeDialUp: a phonebook for tests. Entries are added and removed at will;
// a dial reports its states from a thread of its own (as a dial-up library
// does), ending connected, or with the error the test set for that entry;
// hanging up disconnects at once. The destructor waits for a dial thread.
//
// Any thread (one mutex guards the state).

#include <mutex>
#include <set>
#include <thread>

#include "platform/dial_up.h"

namespace platform {

class FakeDialUp final : public DialUp {
  public:
    ~FakeDialUp() override;

    void addEntry(const std::string& name);
    void removeEntry(const std::string& name);
    // A connection made outside the program.
    void setConnected(const std::string& name, bool connected);
    // The error the next dials of that entry end with (0: they connect).
    void setDialError(const std::string& name, int error);
    int dials() const;
    int hangUps() const;

    bool available() const override { return true; }
    int enumerateEntries(std::vector<DialUpEntry>& entries) override;
    int activeConnections(std::vector<DialUpConnection>& connections) override;
    int dial(const std::string& entry, DialNotifier notifier) override;
    int hangUp(const std::string& entry) override;
    std::string errorText(int code) const override;

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
    std::set<std::string> m_connected;
    std::vector<std::pair<std::string, int>> m_errors;
    int m_dials = 0;
    int m_hangUps = 0;
    std::thread m_dialThread;
};

}  // namespace platform
