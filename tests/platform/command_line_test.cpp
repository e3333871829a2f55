/*
 * Checks how command line text is turned into switches and values. The tests pass plain argument
 * lists to the parsing functions, so no process is started. On/off switches are matched whole and
 * without regard to case, while NAME=value switches yield the text after the equals sign, with the
 * last occurrence winning.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLineTest, ArgumentsAfterTheProgramName) {
    const char* argv[] = {"/opt/quiltera/Server", "-install", "-DATA=/srv"};
    EXPECT_EQ(commandLineArguments(3, argv), (Args{"-install", "-DATA=/srv"}));
    // With a count of 1 only the program name is present, so the later entries of argv must be
    // ignored.
    EXPECT_TRUE(commandLineArguments(1, argv).empty());
}

TEST(CommandLineTest, InstallSwitches) {
    struct Case {
        Args args;
        bool install;
        bool uninstall;
        bool silent;
    };
    // Three introducers are accepted: dash, slash and backslash. After exactly one of them the
    // whole name must match, so "--install" and "-installs" both fail.
    const Case cases[] = {
        {{"-INSTALL"}, true, false, false},
        {{"/install"}, true, false, false},
        {{"\\Install"}, true, false, false},
        {{"/uninstall", "/silent"}, false, true, true},
        {{"-install", "-SILENT"}, true, false, true},
        {{"install"}, false, false, false},    // no introducer
        {{"--install"}, false, false, false},  // not the name
        {{"-installs"}, false, false, false},
        {{"-DATA=install"}, false, false, false},
        {{}, false, false, false},
        {{""}, false, false, false},
    };
    for (const Case& c : cases) {
        // The empty case is tested first because args[0] does not exist there.
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        EXPECT_EQ(HasCommandSwitch(c.args, kInstallSwitch), c.install);
        EXPECT_EQ(HasCommandSwitch(c.args, kUninstallSwitch), c.uninstall);
        EXPECT_EQ(HasCommandSwitch(c.args, kSilentSwitch), c.silent);
        EXPECT_EQ(HasInstallSwitch(c.args), c.install || c.uninstall);
    }
}

TEST(CommandLineTest, InstanceNameLastRegSwitchWins) {
    struct Case {
        Args args;
        std::string instance;
    };
    // An empty value differs from an absent switch: "-REG=" gives an empty name, while no match
    // gives "Server". A slash is not accepted here, unlike for the install switches.
    const Case cases[] = {
        {{}, "Server"},
        {{"-REG=Branch2"}, "Branch2"},
        {{"-reg=Branch2"}, "Branch2"},
        {{"-REG=One", "x", "-Reg=Two"}, "Two"},
        {{"-REG="}, ""},  // the product key itself, as the switch says
        {{"/REG=Branch2"}, "Server"},
        {{"-REGX=Branch2"}, "Server"},
    };
    for (const Case& c : cases) EXPECT_EQ(settingsInstanceName(c.args), c.instance);
    EXPECT_EQ(switchValue({"-data=/a", "-DATA=/b"}, kDataSwitch), "/b");
    EXPECT_FALSE(switchValue({"-LOG=/a"}, kDataSwitch));
}

}  // namespace
}  // namespace platform
