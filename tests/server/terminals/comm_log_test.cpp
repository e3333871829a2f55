// The communication log's lines and the DEBUGGING_COMM switch.

#include "server/terminals/comm_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/server/core/testing/core_test_support.h"

namespace server::terminals {
namespace {

// Checks the text of a log line, where the message loses its surrounding blanks and line ends and
// the error code is printed even when it is 0. The switch is then tested with a real file in a
// temporary folder.
TEST(CommLog, LinesCarryDirectionPortTrimmedTextAndErrorCode) {
    EXPECT_EQ(commLogLine(CommDirection::Sent, "COM1 (4800;8;N;0;F;F)", " T01?\r\n", 0),
              "-> COM1 (4800;8;N;0;F;F): T01? (0)");
    EXPECT_EQ(commLogLine(CommDirection::Received, "TCP:TCP/IP 10.0.0.5", "OK\r", 104),
              "<- TCP:TCP/IP 10.0.0.5: OK (104)");
    EXPECT_EQ(commLogLine(CommDirection::Info, "UDP:49152 10.0.0.9", "Conectando", 0),
              "-- UDP:49152 10.0.0.9: Conectando (0)");
}

// Reading has a side effect: without a file the call answers false and writes the clause with its
// explanation. The later T is seen because the file is read again on each call.
TEST(CommLog, TheSwitchIsAddedSwitchedOffWhenMissing) {
    server::core::testing::TempFolder folder;
    const auto ini = folder.path() / "Server.INI";
    EXPECT_FALSE(ReadCommDebugFlag(ini));
    std::ifstream in(ini, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("DEBUGGING_COMM=F"), std::string::npos);
    EXPECT_NE(text.find("# Poniendo la clausula DEBUGGING_COMM"), std::string::npos);
    {
        std::ofstream out(ini, std::ios::binary | std::ios::trunc);
        out << "DEBUGGING_COMM=T\n";
    }
    EXPECT_TRUE(ReadCommDebugFlag(ini));
}

}  // namespace
}  // namespace server::terminals
