/*
 * Builds the log line of one terminal transfer, passes it to the debug log's channel, and reads
 * from the INI file the switch that forces this logging.
 */
#include "server/terminals/comm_log.h"

#include "protocol/debug_log.h"
#include "protocol/latin1.h"

namespace server::terminals {

namespace {

// Drops blanks and control characters, CR and LF included, at both ends. The unsigned cast keeps
// bytes above 0x7F, negative where char is signed, from passing for blanks.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

std::string commLogLine(CommDirection direction, std::string_view port, std::string_view text,
                        int lastError) {
    std::string line = direction == CommDirection::Sent       ? "-> "
                       : direction == CommDirection::Received ? "<- "
                                                              : "-- ";
    line += port;
    line += ": ";
    line += trimmed(text);
    // A received "OK" followed by CR LF on port text "COM3" with error 0 gives "<- COM3: OK (0)".
    line += " (" + std::to_string(lastError) + ")";
    return line;
}

void writeCommLog(CommDirection direction, std::string_view port, std::string_view text,
                  int lastError, bool forced) {
    protocol::WriteDebugLog(commLogLine(direction, port, text, lastError), forced, kCommLogChannel);
}

bool ReadCommDebugFlag(const std::filesystem::path& iniPath) {
    // The accented comment lines are converted from UTF-8 to Latin-1 before they are handed over.
    return protocol::readIniSwitch(
        iniPath, "DEBUGGING_COMM",
        protocol::utf8ToLatin1("# Poniendo la clausula DEBUGGING_COMM en 'T' se activa el modo de "
                               "depuración que genera un archivo"),
        protocol::utf8ToLatin1("# de registro de comunicaciones con dispositivos para encontrar "
                               "problemas de comunicación."));
}

}  // namespace server::terminals
