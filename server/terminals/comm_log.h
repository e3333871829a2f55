#pragma once
// The terminals' communication log: one line per frame sent ("-> "),
// received ("<- ") or per information note ("-- "), then the port's
// description, ": ", the text trimmed and " (" + the transport's last error
// code + ")". Lines go to the debug log's channel "Comm" (a daily file
// ending in _Comm.LOG): always when DEBUGGING_COMM is on, and whenever the
// debug log itself is on.
// Free functions; any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace server::terminals {

inline constexpr std::string_view kCommLogChannel = "Comm";

enum class CommDirection { Sent = 0, Received = 1, Info = 2 };

std::string commLogLine(CommDirection direction, std::string_view port, std::string_view text,
                        int lastError);
void writeCommLog(CommDirection direction, std::string_view port, std::string_view text,
                  int lastError, bool forced);

// DEBUGGING_COMM of the server's INI file (the key and its two comment lines
// are added, switched off, when missing).
bool ReadCommDebugFlag(const std::filesystem::path& iniPath);

}  // namespace server::terminals
