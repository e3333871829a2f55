/*
 * Translates port names into device files and lists the ports the system knows. Keys are
 * upper-cased both when the map is built and when it is searched, and that shared form makes the
 * lookup ignore case.
 */
#include "platform/serial_ports.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

namespace platform {

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    // toupper is undefined for negative values, hence the cast of char.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

SerialPortMap::SerialPortMap(std::map<std::string, std::string> mappings) {
    for (auto& [name, path] : mappings) m_mappings[upper(name)] = path;
}

std::string SerialPortMap::devicePath(std::string_view portName) const {
    if (portName.empty()) return {};
    const std::string key = upper(portName);
    if (auto it = m_mappings.find(key); it != m_mappings.end()) return it->second;
    if (key.size() > 3 && key.compare(0, 3, "COM") == 0) {
        // Fallback 0 marks "COM3x" as no port number. "com3" gives 3 and so "/dev/ttyS2"; "COM0"
        // fails the test below and is returned as spelled.
        const int n = comPortNumber(key, 0);
        if (n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
    }
    return std::string(portName);
}

std::vector<std::string> listSerialPorts(const std::filesystem::path& classRoot) {
    std::vector<std::string> ports;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(classRoot, ec), end; !ec && it != end;
         it.increment(ec)) {
        // A separate error code keeps a failed look at one entry from ending the loop.
        std::error_code linkError;
        if (std::filesystem::exists(it->path() / "device", linkError)) {
            ports.push_back("/dev/" + it->path().filename().string());
        }
    }
    // The order is that of text, so "/dev/ttyS10" comes before "/dev/ttyS2".
    std::sort(ports.begin(), ports.end());
    return ports;
}

// The first three characters are skipped unchecked. Trailing text or a number too large for int
// gives the fallback.
int comPortNumber(std::string_view portName, int fallback) {
    if (portName.size() <= 3) return fallback;
    std::string_view digits = portName.substr(3);
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return fallback;
    return value;
}

}  // namespace platform
