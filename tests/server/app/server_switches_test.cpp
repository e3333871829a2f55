// The Server's command line: the switches it knows pass, help is asked for
// in its usual spellings, and anything else is refused by name.
#include "server/app/server_switches.h"

#include <gtest/gtest.h>

namespace server::app {
namespace {

TEST(ServerSwitches, KnownSwitchesRunHelpIsAskedAndTheRestIsRefused) {
    struct Case {
        std::vector<std::string> args;
        CommandLineRequest request;
        std::string unknown;
    } cases[] = {
        {{}, CommandLineRequest::Run, ""},
        {{"-DATA=/srv/q", "-log=/var/log/q", "-REG=Otra", "-PORT=7000", "-LISTEN=127.0.0.1",
          "-DISCOVERYPORT=0", "-discoveryreplyport=9", "-NODISCOVERY", "/headless"},
         CommandLineRequest::Run,
         ""},
        {{"/install", "-SILENT"}, CommandLineRequest::Run, ""},
        {{"\\uninstall"}, CommandLineRequest::Run, ""},
        {{"-h"}, CommandLineRequest::Help, ""},
        {{"--help"}, CommandLineRequest::Help, ""},
        {{"-PORT=7000", "-HELP"}, CommandLineRequest::Help, ""},
        {{"/?"}, CommandLineRequest::Help, ""},
        {{"-x"}, CommandLineRequest::Refused, "-x"},
        {{"-PORT=7000", "--port=7000"}, CommandLineRequest::Refused, "--port=7000"},
        {{"-PORT"}, CommandLineRequest::Refused, "-PORT"},
        {{"-DATAX=/srv"}, CommandLineRequest::Refused, "-DATAX=/srv"},
        {{"-HEADLESSX"}, CommandLineRequest::Refused, "-HEADLESSX"},
        {{"var"}, CommandLineRequest::Refused, "var"},
        {{"-h", "-bogus"}, CommandLineRequest::Refused, "-bogus"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const CommandLineCheck check = checkServerCommandLine(c.args);
        EXPECT_EQ(check.request, c.request);
        EXPECT_EQ(check.unknown, c.unknown);
    }
}

TEST(ServerSwitches, TheTextNamesEverySwitch) {
    const std::string text = serverSwitchesText("Server");
    for (const char* name : {"-DATA=", "-LOG=", "-REG=", "-PORT=", "-LISTEN=", "-DISCOVERYPORT=",
                             "-DISCOVERYREPLYPORT=", "-NODISCOVERY", "-HEADLESS", "-INSTALL",
                             "-UNINSTALL", "-SILENT", "--help"}) {
        EXPECT_NE(text.find(name), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace server::app
