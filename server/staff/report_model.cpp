/*
 * Scans the INI file line by line and compares the trimmed text before the first '=' with the key.
 * The first match ends the scan, even when its value gives 0.
 */
#include "server/staff/report_model.h"

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>

#include "protocol/ascii.h"

namespace server::staff {
namespace {

constexpr std::string_view kKey = "MODELO_REPORTE";

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // The file is opened in binary mode, so a CRLF line still ends in '\r' here.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

int wholeNumber(std::string_view text) {
    text = trimmed(text);
    // from_chars takes a minus sign but no plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text left over, as in "1x", or a number too large for int gives 0.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return value;
}

}  // namespace

int readReportModel(const std::filesystem::path& iniFile) {
    if (iniFile.empty()) return 0;
    std::ifstream in(iniFile, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (!protocol::equalsIgnoreCaseAscii(trimmed(std::string_view(line).substr(0, eq)), kKey)) {
            continue;
        }
        return wholeNumber(std::string_view(line).substr(eq + 1));
    }
    return 0;
}

}  // namespace server::staff
