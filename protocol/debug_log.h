#pragma once
// The debug log: a plain-text trace, one file per day and channel, for
// finding start-up and terminal-communication problems on a customer's
// machine. Tracing is switched on by the line DEBUGGING=T of the program's
// INI file (read once, at the first trace call); lines written with the force
// flag reach the file even when tracing is off.
//
// Files: <log folder>/<program file name>_<yyyymmdd>[_<channel>].LOG, each
// line "yyyy/mm/dd hh:nn:ss.zzz: text" ended by CR LF, appended; the folder
// and the file are created when missing. A line that cannot be written is
// lost without a report: nothing here throws.
//
// Threads: every function may be called from any thread. One process-wide
// mutex makes each line's open-append-close atomic, so lines never mix.
// The configuration and the clock are process-wide; set them at start-up
// (tests set them per case).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "protocol/date_time.h"

namespace protocol {

struct DebugLogConfig {
    // The program's INI file holding DEBUGGING.
    std::filesystem::path iniPath;
    // First part of the log file names (the executable's file name).
    std::string programFileName;
    // Folder of the day files.
    std::filesystem::path logFolder;
};

// Defaults: the executable's path with the extension ".INI", the executable's
// file name, and the folder "log" under the current directory (the program's
// data directory unless it sets another).
DebugLogConfig defaultDebugLogConfig();
// Replaces the configuration and forgets the switch, so the next trace call
// reads the INI file again.
void setDebugLogConfig(DebugLogConfig config);
DebugLogConfig currentDebugLogConfig();

// The source of "now" for stamps and file names; an empty function restores
// the system's local time.
void setDebugLogClock(std::function<DateTime()> clock);

// The switch. The first call reads the INI file (ReadIniSwitch with
// DEBUGGING and its two comment lines); later calls return the kept answer.
bool IsDebugLogEnabled();

// Appends one stamped line to today's file of the channel (no channel part
// when `channel` is empty) when `force` is set or tracing is on.
void WriteDebugLog(std::string_view text, bool force = false, std::string_view channel = {});

// The file a line stamped `when` goes to.
std::filesystem::path debugLogFilePath(DateTime when, std::string_view channel = {});

// One line on standard error (the debugger output of the programs).
void DebugOutput(std::string_view text);

// Reports an error to the person in front of the program: by default the
// line "Error: " + text on standard error; a window layer may install a
// handler that shows a message box instead (an empty handler restores the
// default).
void ShowErrorBox(std::string_view text);
void setErrorBoxHandler(std::function<void(std::string_view)> handler);

// A T/F switch of an INI file, looked up flat (first line KEY=value): true
// exactly when the value is "T". When the file has no line for the key, the
// two comment lines and KEY=F are appended and the file is saved (created
// when it did not exist), and the answer is false. A file that cannot be read
// or saved gives false and is left as it is. The comment lines are ISO-8859-1.
bool readIniSwitch(const std::filesystem::path& iniPath, std::string_view key,
                   std::string_view commentLine1, std::string_view commentLine2);

}  // namespace protocol
