// The terminal controllers of the start: one per company in order, each
// with its company's active devices of known models; a company whose
// devices cannot be read is reported and does not keep the others from
// starting; each company holds its own controller.

#include "server/app/services/company_terminals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/terminals/multi_clock_controller.h"
#include "tests/server/core/testing/core_world.h"
#include "tests/server/terminals/terminal_test_support.h"

namespace server::app {
namespace {

using server::core::testing::CompanySetup;
using server::core::testing::CoreWorld;

TEST(CompanyTerminals, EachCompanyStartsItsOwnAndAFailureStaysWithItsCompany) {
    CoreWorld world;
    auto& first = world.addCompany(CompanySetup{.key = "A"});
    world.companies().Add(server::core::testing::makeUnreachableCompany(world.folder(), "B"));
    world.addCompany(CompanySetup{.key = "C"});
    // A: one active device of a known model, one inactive, one unknown
    // model; the template's default terminal (NDK60) is no known model.
    server::core::testing::execAll(
        first.MainDatabase(),
        {"INSERT INTO CLOCK_DEVICES (UUID, CLOCK_NUMBER, DEVICE_MODEL, STATUS) "
         "VALUES ('T-ZK', 7, 'ZK', 'A')",
         "INSERT INTO CLOCK_DEVICES (UUID, CLOCK_NUMBER, DEVICE_MODEL, STATUS) "
         "VALUES ('T-OFF', 8, 'ZK', 'I')",
         "INSERT INTO CLOCK_DEVICES (UUID, CLOCK_NUMBER, DEVICE_MODEL, STATUS) "
         "VALUES ('T-ODD', 9, 'XYZ', 'A')"});

    CompanyTerminals terminals;
    std::vector<std::string> errors;
    server::terminals::ClockModelTable families;
    families.add(
        {{"ZK"},
         "TZk",
         [](int32_t n) { return std::make_unique<server::terminals::testing::ScriptedDevice>(n); },
         server::terminals::ClockTransportKind::Driver,
         "",
         "",
         {}});
    terminals.start(world.context(), [&errors](const std::string& text) { errors.push_back(text); },
                    {.families = families, .controller = {}});

    ASSERT_EQ(terminals.controllers().size(), 3u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Compania B: terminales no iniciadas: ", 0), 0u) << errors[0];
    struct Expected {
        bool running;
        std::vector<int32_t> clocks;
    } expected[] = {{true, {7}}, {false, {}}, {true, {}}};
    for (size_t i = 0; i < 3; ++i) {
        const auto& controller = *terminals.controllers()[i];
        EXPECT_EQ(controller.Running(), expected[i].running) << i;
        std::vector<int32_t> clocks;
        for (const auto* device : controller.Devices()) clocks.push_back(device->ClockNumber());
        EXPECT_EQ(clocks, expected[i].clocks) << i;
        // The company's sessions reach their own company's controller.
        EXPECT_EQ(world.companies().All()[i]->ClockController(), &controller) << i;
    }

    terminals.stop();
    for (const auto& controller : terminals.controllers()) EXPECT_FALSE(controller->Running());
}

// [OA200_LISTENER]: each valid key replaces its default, a missing or
// invalid one keeps it; the started controllers carry what the file says.
TEST(CompanyTerminals, ListenerSettingsComeFromTheIniFile) {
    using server::terminals::TerminalListenerSettings;
    CoreWorld world;
    const std::filesystem::path ini = world.folder() / "Server.INI";
    const auto write = [&ini](const std::string& text) {
        std::ofstream out(ini, std::ios::trunc);
        out << text;
    };
    const TerminalListenerSettings defaults;
    struct Case {
        std::string text;
        std::string address;
        uint16_t port;
        int64_t identifyMs;
        int maxPending;
    } cases[] = {
        {"", "0.0.0.0", 5010, 20000, 8},
        {"[OA200_LISTENER]\nADDRESS = 127.0.0.1\nPORT=6010\nIDENTIFY_SECONDS=5\nMAX_PENDING=3\n",
         "127.0.0.1", 6010, 5000, 3},
        // Values that are not valid keep the defaults, one by one.
        {"[oa200_listener]\naddress=not an address\nport=70000\nidentify_seconds=0\n"
         "max_pending=x\n",
         "0.0.0.0", 5010, 20000, 8},
        {"[OA200_LISTENER]\nPORT= 5020 \n[OTHER]\nMAX_PENDING=2\n", "0.0.0.0", 5020, 20000, 8},
        {"[OA200_LISTENER]\nADDRESS=::1\nPORT=-1\nMAX_PENDING=12\n", "::1", 5010, 20000, 12},
    };
    for (const Case& c : cases) {
        write(c.text);
        const TerminalListenerSettings read = readListenerSettings(ini, defaults);
        EXPECT_EQ(read.address, c.address) << c.text;
        EXPECT_EQ(read.port, c.port) << c.text;
        EXPECT_EQ(read.identifyTimeout.count(), c.identifyMs) << c.text;
        EXPECT_EQ(read.maxPending, c.maxPending) << c.text;
        EXPECT_EQ(read.greetingDelay, defaults.greetingDelay) << c.text;
    }
    // No file, or no INI named: the given values stay.
    TerminalListenerSettings given;
    given.port = 0;
    EXPECT_EQ(readListenerSettings(world.folder() / "missing.INI", given).port, 0);
    EXPECT_EQ(readListenerSettings({}, given).port, 0);

    // The controllers the start makes carry the file's values.
    world.addCompany(CompanySetup{.key = "A"});
    write("[OA200_LISTENER]\nPORT=0\nIDENTIFY_SECONDS=7\nMAX_PENDING=4\n");
    world.context().iniFile = ini;
    CompanyTerminals terminals;
    terminals.start(world.context(), [](const std::string&) {},
                    {.families = server::terminals::ClockModelTable{}, .controller = {}});
    ASSERT_EQ(terminals.controllers().size(), 1u);
    const TerminalListenerSettings& used = terminals.controllers()[0]->Settings().listener;
    EXPECT_EQ(used.port, 5010);  // 0 is no valid port for a site
    EXPECT_EQ(used.identifyTimeout, std::chrono::seconds(7));
    EXPECT_EQ(used.maxPending, 4);
    terminals.stop();
}

}  // namespace
}  // namespace server::app
