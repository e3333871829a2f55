#pragma once
// What the NDK driver tests share: a company's controller with the NDK
// families, services that record the punches stored, fake vendor controls
// for the serial paths and user names, and short waits so that a silent
// terminal fails a test in a second, not a minute.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake_vendor_clock_control.h"
#include "server/terminals/multi_clock_controller.h"
#include "server/terminals/ndk/ndk_families.h"
#include "server/terminals/ndk/ndk_link.h"
#include "tests/server/terminals/terminal_test_support.h"
#include "tests/sim/ndk/ndk_terminal_bytes.h"

namespace server::terminals::ndk::testing {

using server::terminals::testing::at;
using server::terminals::testing::RecordingServices;

inline NdkTimeouts fastTimeouts() {
    NdkTimeouts timeouts;
    timeouts.reply = Milliseconds{1000};
    timeouts.blockBase = Milliseconds{1500};
    timeouts.blockPerRecord = Milliseconds{1};
    timeouts.download = Milliseconds{1500};
    return timeouts;
}

// A control that forwards to a fake the test keeps, so that what a driver
// did through a control made for one call can be read after the call
// freed it.
class ForwardingControl final : public platform::VendorClockControl {
  public:
    explicit ForwardingControl(std::shared_ptr<platform::FakeVendorClockControl> fake)
        : m_fake(std::move(fake)) {}
    platform::VendorControlKind kind() const override { return m_fake->kind(); }
    bool available() const override { return true; }
    void setCommPort(int port) override { m_fake->setCommPort(port); }
    void setReadMark(bool on) override { m_fake->setReadMark(on); }
    bool setNetworkAddress(std::string_view ip, int port) override {
        return m_fake->setNetworkAddress(ip, port);
    }
    bool open(int machine, int port) override { return m_fake->open(machine, port); }
    bool close() override { return m_fake->close(); }
    bool setEnabled(int m, bool on) override { return m_fake->setEnabled(m, on); }
    bool readStatusValue(int m, int i, int& v) override { return m_fake->readStatusValue(m, i, v); }
    bool loadNewRecords(int m) override { return m_fake->loadNewRecords(m); }
    bool nextNewRecord(int m, platform::VendorRecord& r) override {
        return m_fake->nextNewRecord(m, r);
    }
    bool loadAllRecords(int m) override { return m_fake->loadAllRecords(m); }
    bool nextRecord(int m, platform::VendorRecord& r) override { return m_fake->nextRecord(m, r); }
    bool readClock(int m, platform::VendorClock& c) override { return m_fake->readClock(m, c); }
    bool setClockFromPc(int m) override { return m_fake->setClockFromPc(m); }
    bool writeUserName(int code, int m, int e, std::string_view n) override {
        return m_fake->writeUserName(code, m, e, n);
    }
    bool readTerminalCode(int m, int& code) override { return m_fake->readTerminalCode(m, code); }
    int lastError() override { return m_fake->lastError(); }

  private:
    std::shared_ptr<platform::FakeVendorClockControl> m_fake;
};

struct NdkWorld {
    NdkWorld() {
        auto recording = std::make_unique<RecordingServices>();
        services = recording.get();
        ClockModelTable table;
        addNdkFamilies(table);
        ControllerSettings settings;
        settings.vendorControls = [this](platform::VendorControlKind kind) {
            auto fake = std::make_shared<platform::FakeVendorClockControl>(kind);
            fake->records = script;
            controls.push_back(fake);
            return std::make_unique<ForwardingControl>(fake);
        };
        controller = std::make_unique<TMultiClockController>(table, std::move(recording), settings);
    }

    // A terminal of `model` at 127.0.0.1:`port` ("TCP/IP"), or on `comPort`.
    template <class Device>
    Device& add(std::string model, int32_t clock, uint16_t port, std::string comPort = "TCP/IP") {
        ClockDeviceRow row;
        row.DEVICE_MODEL = std::move(model);
        row.CLOCK_NUMBER = clock;
        row.COM_PORT = std::move(comPort);
        row.IP = "127.0.0.1";
        row.STATUS = "A";
        auto* device = dynamic_cast<Device*>(controller->AddRow(row));
        EXPECT_NE(device, nullptr);
        device->SetLinkOptions({port, fastTimeouts()});
        return *device;
    }

    // (card, time) of every punch stored, in order.
    std::vector<std::pair<int64_t, protocol::DateTime>> stored() {
        std::vector<std::pair<int64_t, protocol::DateTime>> out;
        for (auto& punch : services->punches)
            out.emplace_back(punch.GetAsInteger("CARD_NUMBER"),
                             punch.GetAsDateTime("ACCESS_DATETIME"));
        return out;
    }

    RecordingServices* services = nullptr;
    // Records every fake vendor control starts with.
    std::vector<platform::VendorRecord> script;
    std::vector<std::shared_ptr<platform::FakeVendorClockControl>> controls;  // made so far
    std::unique_ptr<TMultiClockController> controller;
};

// `count` punches a minute apart from 2024-03-04 08:00, cards 1000, 1001 ...
inline std::vector<sim::NdkPunch> punchesFrom(int count, uint32_t firstCard = 1000) {
    std::vector<sim::NdkPunch> out;
    for (int i = 0; i < count; ++i)
        out.push_back({firstCard + static_cast<uint32_t>(i),
                       protocol::DateTime::fromMilliseconds(at(2024, 3, 4, 8, 0).milliseconds() +
                                                            int64_t{i} * 60'000)});
    return out;
}

// The punches a terminal holding `punches` should have stored.
inline std::vector<std::pair<int64_t, protocol::DateTime>> expected(
    const std::vector<sim::NdkPunch>& punches) {
    std::vector<std::pair<int64_t, protocol::DateTime>> out;
    for (const auto& p : punches)
        if (!p.rawTime) out.emplace_back(p.card, p.time);
    return out;
}

// A users dataset as the upload command sends it.
inline protocol::MemTable usersTable(const std::vector<std::pair<int, std::string>>& rows) {
    protocol::MemTable users;
    users.addFieldDef({"NUMBER", protocol::FieldType::Integer});
    users.addFieldDef({"NAME", protocol::FieldType::String, 15});
    users.open();
    for (const auto& [number, name] : rows) {
        users.append();
        users.setInteger(0, number);
        users.setString(1, name);
    }
    users.first();
    return users;
}

}  // namespace server::terminals::ndk::testing
