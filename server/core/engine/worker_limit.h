#pragma once
// The worker limit of the request engine: how many queued requests run at
// once. Read once at start-up from the key MaxProcesess of section
// Connection of Conn.INI, in the executable's folder. Missing file, missing
// key, a value that is not a number, 0 or a negative number: 20.
// Pure functions apart from reading the file; any thread.

#include <filesystem>

namespace server::core {

inline constexpr int kDefaultWorkerLimit = 20;

// The limit a configured value gives: values below 1 give the default.
int normaliseWorkerLimit(int configured);
// Reads the limit from a Conn.INI file (see above); never throws.
int readWorkerLimit(const std::filesystem::path& connIni);
// Conn.INI beside the running executable.
std::filesystem::path defaultConnIniPath();

}  // namespace server::core
