#pragma once
// The ENALBE_LOG switch of the program's INI file: requests are journaled in
// the company's log database exactly when the key's value is "T". The key is
// looked up anywhere in the file (sections play no part; the first line
// "ENALBE_LOG=value" counts, the name compared without regard to case, the
// value exactly). Threads: IsLogDatabaseEnabled may be called from any
// thread; it reads the file once per run and keeps the answer.

#include <filesystem>

namespace server::db {

// Reads the switch from iniFile. Throws std::runtime_error when the file
// cannot be opened.
bool readLogSwitch(const std::filesystem::path& iniFile);

// The program INI file: the executable's path with the extension ".INI".
std::filesystem::path programIniFile();

// The kept switch of this run, read from the program INI file (or from the
// file set by setLogSwitchIniFile) on the first call that succeeds.
bool IsLogDatabaseEnabled();

// Makes the next IsLogDatabaseEnabled read this file instead of the program
// INI file, forgetting a kept answer (tests, and programs that keep their
// INI file elsewhere).
void setLogSwitchIniFile(const std::filesystem::path& iniFile);

}  // namespace server::db
