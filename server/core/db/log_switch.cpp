/*
 * Answers whether the database log is switched on, from one key of an INI text file. The first
 * successful call of IsLogDatabaseEnabled reads the file through readLogSwitch and keeps the
 * answer in a single state guarded by a mutex; later calls return it without touching the file.
 * setLogSwitchIniFile changes the source and drops the kept answer, so it takes effect at the next
 * question.
 */
#include "server/core/db/log_switch.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "protocol/program_path.h"

namespace server::db {
namespace {

constexpr std::string_view kKey = "ENALBE_LOG";

struct LogSwitchState {
    std::mutex mutex;
    std::optional<std::filesystem::path> iniFile;  // overrides the program INI
    std::optional<bool> value;
};

LogSwitchState& state() {
    static LogSwitchState s;
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

bool readLogSwitch(const std::filesystem::path& iniFile) {
    std::ifstream in(iniFile, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open file \"" + iniFile.string() + "\"");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Nothing is trimmed: "enalbe_log=T" matches, while "ENALBE_LOG =T" is passed over because
        // of the blank before the '='.
        if (!equalsNoCase(std::string_view(line).substr(0, eq), kKey)) continue;
        return line.compare(eq + 1, std::string::npos, "T") == 0;
    }
    return false;
}

std::filesystem::path programIniFile() {
    std::filesystem::path exe = protocol::programPath();
    // Without a known executable path the result is the relative "Server.INI", looked up in the
    // working directory.
    if (exe.empty()) exe = "Server";
    return exe.replace_extension(".INI");
}

bool IsLogDatabaseEnabled() {
    LogSwitchState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Read under the lock, so simultaneous first callers share one read. If it throws, value stays
    // empty and the next call tries again.
    if (!s.value) s.value = readLogSwitch(s.iniFile ? *s.iniFile : programIniFile());
    return *s.value;
}

void setLogSwitchIniFile(const std::filesystem::path& iniFile) {
    LogSwitchState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.iniFile = iniFile;
    s.value.reset();
}

}  // namespace server::db
