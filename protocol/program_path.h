#pragma once
// The path of the program the user started. The Server is started through a
// small launcher (server/server_launcher_main.cpp) that holds the stop
// signals before anything else runs and then becomes the server program
// itself; it names its own path in kProgramPathEnvironment, so that the
// folders and files found beside the program (data folder, INI, templates)
// are found beside what the user started. Any other program is its own
// executable. Safe from any thread; the value is read once.
#include <filesystem>

namespace protocol {

inline constexpr const char* kProgramPathEnvironment = "QUILTERA_PROGRAM";

// The launcher's path when it started this process, else /proc/self/exe;
// empty when neither can be read.
const std::filesystem::path& programPath();

// Reads programPath() once and takes the launcher's word out of the
// environment, so that processes this one starts do not inherit it.
void settleProgramPath();

}  // namespace protocol
