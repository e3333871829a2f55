#pragma once
// Test support: a session of its own at a running Server that adds phone
// kinds (a prefix and a number) as fast as they are answered, on a thread
// of its own, until told to stop (bounded in count and time).

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/server/app/program_test_support.h"

namespace server::app::testing {

class BusyWriter {
  public:
    BusyWriter(uint16_t port, std::string prefix, std::string password)
        : m_prefix(std::move(prefix)), m_password(std::move(password)) {
        m_thread = std::thread([this, port] { run(port); });
    }
    ~BusyWriter() { stop(); }
    BusyWriter(const BusyWriter&) = delete;
    BusyWriter& operator=(const BusyWriter&) = delete;

    // Waits (bounded) until it has added `count` kinds; false when it could not.
    bool added(int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_added.load() < count && !m_ended.load() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_added.load() >= count;
    }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    int count() const { return m_added.load(); }
    int failures() const { return m_failed.load(); }

  private:
    // The reply to a request of this session (pushes skipped); code -100 when none.
    int call(FrameClient& client, const std::string& command,
             std::vector<std::pair<std::string, std::string>> fields) {
        protocol::TClientServerMessage r;
        r.SetAsString("Server", command);
        r.SetAsInteger("RequestID", ++m_requestId);
        for (auto& [name, value] : fields) r.SetAsString(name, value);
        if (!client.send(r)) return -100;
        for (int skipped = 0; skipped < 100000; ++skipped) {
            auto m = client.receive(std::chrono::seconds(60));
            if (!m) return -100;
            if (m->Code != 0 && m->Code != 999 && m->GetAsInteger("RequestID") == m_requestId)
                return m->Code;
        }
        return -100;
    }
    void run(uint16_t port) {
        FrameClient client;
        if (!client.connect(port, std::chrono::seconds(60)) ||
            call(client, "LOGIN", {{"UserName", "KOTAR"}, {"Password", m_password}}) != 1) {
            m_failed = 1;
            m_ended = true;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (int n = 0; n < 5000 && !m_stop.load() && std::chrono::steady_clock::now() < deadline;
             ++n) {
            if (call(client, "PHONE_KINDS_ADD", {{"DESCRIPTION", m_prefix + std::to_string(n)}}) ==
                1) {
                ++m_added;
            } else {
                ++m_failed;
            }
        }
        m_ended = true;
    }

    std::string m_prefix, m_password;
    int m_requestId = 0;
    std::atomic<bool> m_stop{false}, m_ended{false};
    std::atomic<int> m_added{0}, m_failed{0};
    std::thread m_thread;
};

}  // namespace server::app::testing
