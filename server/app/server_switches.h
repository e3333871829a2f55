#pragma once
// The Server program's command line: the switches it knows, the text that
// lists them (shown for -h, --help, -help, -? and /?) and the check that
// refuses an argument it does not know, or a switch whose value the server
// cannot use (an empty folder, a port that is not a number in range, a
// listening address that is not an address), so that a mistyped or unknown
// switch never starts a server on the defaults. Switches are compared without regard to
// case; those without a value may be introduced by '-', '/' or '\'.
// Pure functions; any thread.

#include <optional>
#include <string>
#include <vector>

namespace server::app {

// What the command line asks for.
enum class CommandLineRequest {
    Run,      // start the server (or install or remove its unit)
    Help,     // print the switches and exit
    Refused,  // an argument it does not know or cannot use: print it with the switches, exit
};

struct CommandLineCheck {
    CommandLineRequest request = CommandLineRequest::Run;
    std::string unknown;    // the first argument refused (Refused)
    bool badValue = false;  // known switch, value not usable (Refused)
};

CommandLineCheck checkServerCommandLine(const std::vector<std::string>& args);

// The switches and what they do, one per line, for the program's name.
std::string serverSwitchesText(const std::string& programName);

}  // namespace server::app
