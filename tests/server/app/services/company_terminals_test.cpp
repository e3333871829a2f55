// The terminal controllers of the start: one per company in order, each
// with its company's active devices of known models; a company whose
// devices cannot be read is reported and does not keep the others from
// starting; each company holds its own controller.

#include "server/app/services/company_terminals.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace server::app
