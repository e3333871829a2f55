/*
 * Turns one text value of an INI file into a worker count of at least 1, giving the default
 * wherever reading or parsing fails.
 */
#include "server/core/engine/worker_limit.h"

#include <charconv>
#include <optional>
#include <string>
#include <system_error>

#include "protocol/ini_file.h"
#include "protocol/program_path.h"

namespace server::core {

int normaliseWorkerLimit(int configured) {
    return configured < 1 ? kDefaultWorkerLimit : configured;
}

int readWorkerLimit(const std::filesystem::path& connIni) {
    try {
        protocol::IniFile ini(connIni);
        const std::optional<std::string> text = ini.value("Connection", "MaxProcesess");
        if (!text) return kDefaultWorkerLimit;
        int value = 0;
        const char* first = text->data();
        const char* last = first + text->size();
        auto [end, error] = std::from_chars(first, last, value);
        // The whole text must be the number: "20x" stops at the x, and an empty or overflowing
        // value sets the error. "-3" parses and is left to normaliseWorkerLimit.
        if (error != std::errc() || end != last) return kDefaultWorkerLimit;
        return normaliseWorkerLimit(value);
    } catch (const std::exception&) {
        return kDefaultWorkerLimit;
    }
}

std::filesystem::path defaultConnIniPath() {
    const std::filesystem::path& exe = protocol::programPath();
    // Without a program path the name is relative, so the current directory decides.
    if (exe.empty()) return "Conn.INI";
    return exe.parent_path() / "Conn.INI";
}

}  // namespace server::core
