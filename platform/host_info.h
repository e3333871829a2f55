#pragma once
// What the server tells about the machine it runs on: the host name (shown
// in the main window and reported by SYSTEM_INFO as the computer, "Equipo: "
// + name) and whether it runs under Wine (never, on Linux; the flag stays so
// that the start-up keeps one road for every mode).
// Pure functions of the system; any thread.

#include <string>

namespace platform {

// gethostname(); "localhost" when the system gives none.
std::string hostName();
// "Equipo: " + hostName().
std::string ComputerNameText();
// Always false: the program is a native Linux program.
bool IsRunningUnderWine();

}  // namespace platform
