#pragma once
// What the terminal tests share: services that record what the devices
// deliver (punches, pushes) and answer from a script, and a device whose
// operations answer from a script, for the base, the controller and the
// commands without a terminal protocol.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/client_server_message.h"
#include "server/terminals/multi_clock_device.h"
#include "server/terminals/terminal_services.h"

namespace server::terminals::testing {

class RecordingServices final : public TerminalServices {
  public:
    bool storePunch(protocol::TClientServerMessage& request) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (failStores > 0) {
            --failStores;
            return false;
        }
        punches.push_back(copyOf(request));
        return true;
    }
    void pushToClients(const protocol::TClientServerMessage& message) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        pushes.push_back(copyOf(message));
    }
    std::filesystem::path exportFolder() const override { return folder; }
    bool commLogForced() const override { return false; }
    protocol::DateTime now() const override {
        const int64_t fixed = clock.load();
        return fixed ? protocol::DateTime::fromMilliseconds(fixed) : protocol::DateTime::now();
    }

    static protocol::TClientServerMessage copyOf(const protocol::TClientServerMessage& source) {
        protocol::TClientServerMessage copy;
        copy.Assign(const_cast<protocol::TClientServerMessage&>(source), false);
        return copy;
    }
    size_t punchCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return punches.size();
    }

    std::vector<protocol::TClientServerMessage> punches;  // guarded by m_mutex
    std::vector<protocol::TClientServerMessage> pushes;   // guarded by m_mutex
    int failStores = 0;                                   // guarded by m_mutex
    std::filesystem::path folder;
    std::atomic<int64_t> clock{0};  // 0: the machine's clock

  private:
    std::mutex m_mutex;
};

// A device without a protocol: its clock is the server's plus an offset.
class ScriptedDevice : public TMultiClockDevice {
  public:
    using TMultiClockDevice::TMultiClockDevice;

    bool SetDateTime(protocol::DateTime value) override {
        ++sets;
        if (!setAnswers) return false;
        offsetMs = value.milliseconds() - Now().milliseconds();
        return true;
    }
    bool GetDateTime(protocol::DateTime& value) override {
        if (!reachable) return false;
        value = addMs(Now(), offsetMs);
        return true;
    }
    bool DownloadEvents() override {
        ++downloads;
        return reachable;
    }
    bool DownloadAllEvents() override { return reachable; }
    bool UpdateConfig() override { return true; }
    bool SetUserNames(protocol::MemTable&) override { return reachable; }

    bool reachable = true;
    bool setAnswers = true;
    int64_t offsetMs = 0;
    int sets = 0;
    std::atomic<int> downloads{0};
};

inline protocol::DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    protocol::DateTime out;
    EXPECT_TRUE(protocol::DateTime::tryFromCivil({y, mo, d, h, mi, s, ms}, out));
    return out;
}

}  // namespace server::terminals::testing
