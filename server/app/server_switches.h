#pragma once
// The Server program's command line: the switches it knows, the text that
// lists them (shown for -h, --help, -help, -? and /?) and the check that
// refuses an argument it does not know, or a switch whose value the server
// cannot use (a folder or instance that is empty or blank, a port that is
// not a number in range, a listening address that is not an address or not
// one of this machine's), so that a mistyped or unknown switch never
// starts a server on the defaults, and nothing is created for a server
// that cannot start. Switches are compared without regard to case; those
// without a value may be introduced by '-', '/' or '\'.
// Any thread; only isThisMachinesAddress asks the system.

#include <functional>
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
    std::string unknown;          // the first argument refused (Refused)
    bool badValue = false;        // known switch, value not usable (Refused)
    bool foreignAddress = false;  // -LISTEN= names no address of this machine (Refused)
};

// Whether a socket can be bound to the address (IPv4 or IPv6 text): false
// only when the system says the address is not this machine's.
bool isThisMachinesAddress(const std::string& address);

// `isLocal` tells whether a listening address is this machine's.
CommandLineCheck checkServerCommandLine(
    const std::vector<std::string>& args,
    const std::function<bool(const std::string&)>& isLocal = isThisMachinesAddress);

// The switches and what they do, one per line, for the program's name.
std::string serverSwitchesText(const std::string& programName);

}  // namespace server::app
