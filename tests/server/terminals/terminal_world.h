#pragma once
// A company served with its terminals: the core test world with the staff
// commands (the punch command) and the terminal commands registered, one
// company on an embedded database, a controller of simulated terminals of
// the test family with the server's own services, and a logged-in session.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server/staff/staff_commands.h"
#include "server/terminals/multi_clock_controller.h"
#include "server/terminals/terminal_commands.h"
#include "tests/server/core/testing/core_world.h"
#include "tests/sim/sim_line_terminal.h"

namespace server::terminals::testing {

class TerminalWorld : public server::core::testing::CoreWorld {
  public:
    // The test family, and `extra` families after it.
    explicit TerminalWorld(std::vector<ClockFamily> extra = {})
        : company(addCompany(server::core::testing::CompanySetup{.key = "A"})),
          client(connect(&company)) {
        registry().registerUnit(server::staff::staffCommands());
        registry().registerUnit(terminalCommands());
        context().exportFolder = folder() / "export";
        ControllerSettings settings;
        settings.timing = {std::chrono::milliseconds(5), std::chrono::milliseconds(20),
                           std::chrono::milliseconds(60000), std::chrono::milliseconds(50)};
        ClockModelTable families({sim::simLineFamily()});
        for (ClockFamily& family : extra) families.add(std::move(family));
        controller = std::make_unique<TMultiClockController>(
            std::move(families), makeEngineTerminalServices(context(), company, false), settings);
        company.SetClockController(controller.get());
    }
    ~TerminalWorld() {
        controller->Stop();
        company.SetClockController(nullptr);
    }

    TMultiClockDevice& addTerminal(int32_t clock, const std::string& address,
                                   const std::string& serial) {
        ClockDeviceRow row;
        row.UUID = "TERM-" + std::to_string(clock);
        row.DESCRIPTION = "Terminal " + std::to_string(clock);
        row.CLOCK_NUMBER = clock;
        row.DEVICE_MODEL = "SIMLINE";
        row.COM_PORT = "TCP/IP";
        row.IP = address;
        row.SERIAL_NUMBER = serial;
        row.STATUS = "A";
        row.downloadIntervalSeconds = 1;
        row.verifyIntervalSeconds = 600;
        TMultiClockDevice* device = controller->AddRow(row);
        EXPECT_NE(device, nullptr);
        return *device;
    }

    // Runs the request for the session and answers its final reply (not a
    // push, not a progress line); `frames` gets what it received before.
    protocol::TClientServerMessage run(
        protocol::TClientServerMessage request,
        std::vector<protocol::TClientServerMessage>* frames = nullptr) {
        return server::core::testing::runForReply(*this, client, std::move(request), frames);
    }

    server::core::TCompanyStructure& company;
    server::core::testing::TestSession client;
    std::unique_ptr<TMultiClockController> controller;
};

inline protocol::TClientServerMessage request(const std::string& name) {
    static int requestID = 5000;
    return server::core::testing::makeRequest(name, ++requestID);
}

// Waits, at most `limit`, for the condition.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

}  // namespace server::terminals::testing
