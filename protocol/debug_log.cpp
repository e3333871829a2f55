/*
 * Appends stamped trace lines to day files and sends error and debug text to standard error. A
 * trace call first asks the switch, which is read from the INI file and kept in an atomic; then,
 * under writeMutex, it takes the time, derives the file from it and appends. Settings sit in one
 * LogState under configMutex. A trace write takes configMutex while holding writeMutex, so code
 * holding configMutex must not wait for writeMutex.
 */
#include "protocol/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "protocol/ini_file.h"
#include "protocol/latin1.h"
#include "protocol/program_path.h"

namespace protocol {
namespace {

// Process-wide state, built at first use so that a trace written while
// other units initialise finds it ready.
struct LogState {
    // Guards config, clock and errorBoxHandler.
    std::mutex configMutex;
    // defaultDebugLogConfig runs while the static LogState is being built, so it must not call
    // state().
    DebugLogConfig config = defaultDebugLogConfig();
    std::function<DateTime()> clock;
    std::function<void(std::string_view)> errorBoxHandler;
    // -1 not read yet, 0 off, 1 on.
    std::atomic<int> enabled{-1};
    // The lock of the trace files.
    std::mutex writeMutex;
};

LogState& state() {
    static LogState s;
    return s;
}

DateTime currentTime() {
    std::function<DateTime()> clock;
    {
        std::lock_guard lock(state().configMutex);
        // Copied so that the clock runs without configMutex and may use the configuration
        // functions. WriteDebugLog calls it under writeMutex, so a clock must not write a trace
        // line itself.
        clock = state().clock;
    }
    return clock ? clock() : DateTime::now();
}

void writeStderr(const std::string& line) {
    // One write call, so lines of several threads do not mix.
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::filesystem::path executablePath() {
    const std::filesystem::path& exe = programPath();
    return exe.empty() ? std::filesystem::path("program") : exe;
}

}  // namespace

DebugLogConfig defaultDebugLogConfig() {
    const std::filesystem::path exe = executablePath();
    DebugLogConfig config;
    config.iniPath = exe;
    // For /opt/app/server.bin this gives /opt/app/server.INI, while the log name keeps server.bin.
    config.iniPath.replace_extension(".INI");
    config.programFileName = exe.filename().string();
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    config.logFolder = ec ? std::filesystem::path("log") : cwd / "log";
    return config;
}

void setDebugLogConfig(DebugLogConfig config) {
    LogState& s = state();
    std::lock_guard lock(s.configMutex);
    s.config = std::move(config);
    // Reset under the same lock as the new config, so a switch read from the old INI file cannot
    // be stored afterwards.
    s.enabled = -1;
}

DebugLogConfig currentDebugLogConfig() {
    std::lock_guard lock(state().configMutex);
    return state().config;
}

void setDebugLogClock(std::function<DateTime()> clock) {
    std::lock_guard lock(state().configMutex);
    state().clock = std::move(clock);
}

bool readIniSwitch(const std::filesystem::path& iniPath, std::string_view key,
                   std::string_view commentLine1, std::string_view commentLine2) {
    try {
        IniFile ini(iniPath);
        // Only an exact T switches on. A key with another value returns here too, so the file is
        // changed only when the key is absent.
        if (const auto value = ini.flatValue(key)) return *value == "T";
        ini.appendLine(std::string(commentLine1));
        ini.appendLine(std::string(commentLine2));
        ini.appendLine(std::string(key) + "=F");
        ini.save();
    } catch (...) {
        // Unreadable or unwritable: tracing stays off, the file untouched.
    }
    return false;
}

bool IsDebugLogEnabled() {
    LogState& s = state();
    const int known = s.enabled.load();
    if (known >= 0) return known == 1;
    std::lock_guard lock(s.configMutex);
    // Asked again under the lock, as another thread may have read the file meanwhile. configMutex
    // stays held during readIniSwitch, so nothing reached from there may take it.
    if (s.enabled.load() < 0) {
        static const std::string kComment1 = utf8ToLatin1(
            "# Poniendo la clausula DEBUGGING en 'T' se activa el modo de depuración que genera "
            "un archivo");
        static const std::string kComment2 =
            utf8ToLatin1("# de registro de ejecución para encontrar problemas de arranque.");
        s.enabled = readIniSwitch(s.config.iniPath, "DEBUGGING", kComment1, kComment2) ? 1 : 0;
    }
    return s.enabled.load() == 1;
}

std::filesystem::path debugLogFilePath(DateTime when, std::string_view channel) {
    const DebugLogConfig config = currentDebugLogConfig();
    std::string name = config.programFileName + "_" + formatDateTime("yyyymmdd", when);
    if (!channel.empty()) {
        name += '_';
        name += channel;
    }
    name += ".LOG";
    return config.logFolder / name;
}

void WriteDebugLog(std::string_view text, bool force, std::string_view channel) {
    // force is tested first, so a forced line does not read the INI file.
    if (!force && !IsDebugLogEnabled()) return;
    try {
        std::lock_guard lock(state().writeMutex);
        // One reading gives both the stamp and the file name, so a line near midnight lands in the
        // file of its own day. Taken under the lock, it also stamps lines in the order they are
        // written.
        const DateTime now = currentTime();
        const std::filesystem::path file = debugLogFilePath(now, channel);
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        std::string line = formatDateTime("yyyy/mm/dd hh:nn:ss.zzz", now);
        line += ": ";
        line += text;
        line += "\r\n";
        // A link planted in place of the day's file is not written through.
        const int fd =
            ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return;
        size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    } catch (...) {
        // A trace line that cannot be written is lost.
    }
}

void DebugOutput(std::string_view text) {
    std::string line(text);
    line += '\n';
    writeStderr(line);
}

void setErrorBoxHandler(std::function<void(std::string_view)> handler) {
    std::lock_guard lock(state().configMutex);
    state().errorBoxHandler = std::move(handler);
}

void ShowErrorBox(std::string_view text) {
    std::function<void(std::string_view)> handler;
    {
        std::lock_guard lock(state().configMutex);
        // Copied so that it runs without the lock: a message box that stays open does not hold up
        // tracing, and the handler may install another one.
        handler = state().errorBoxHandler;
    }
    if (handler) {
        handler(text);
        return;
    }
    std::string line = "Error: ";
    line += text;
    line += '\n';
    writeStderr(line);
}

}  // namespace protocol
