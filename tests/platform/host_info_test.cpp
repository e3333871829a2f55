/*
 * Checks the reported host name against gethostname, the text built from it, and that the test
 * process is not taken to run under Wine.
 */
#include "platform/host_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace platform {
namespace {

TEST(HostInfoTest, HostNameIsTheSystemsAndComputerTextNamesIt) {
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    const std::string expected = name[0] ? name : "localhost";
    EXPECT_EQ(hostName(), expected);
    EXPECT_EQ(ComputerNameText(), "Equipo: " + expected);
    EXPECT_FALSE(IsRunningUnderWine());
}

}  // namespace
}  // namespace platform
