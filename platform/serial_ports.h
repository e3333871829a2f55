#pragma once
// Serial ports of the machine under the names the terminal rows use. A row
// names its port as on the original system ("COM1"); a port map turns such a
// name into a device file: a mapping given in the settings wins, otherwise
// "COMn" is /dev/ttyS<n-1>, and any other name is taken as it is (a row may
// name "/dev/ttyUSB0" directly). The machine's port list is read from
// /sys/class/tty: a tty with a "device" link is a real port.
// Pure functions of their arguments and of the file system; any thread.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class SerialPortMap {
  public:
    SerialPortMap() = default;
    // Mappings "COMn" -> device path; names compare without regard to case.
    explicit SerialPortMap(std::map<std::string, std::string> mappings);

    // The device file for a row's port name (see above); empty for an empty name.
    std::string devicePath(std::string_view portName) const;

  private:
    std::map<std::string, std::string> m_mappings;  // keys upper-cased
};

// "/dev/" + name of every tty under `classRoot` with a "device" entry, sorted.
std::vector<std::string> listSerialPorts(const std::filesystem::path& classRoot = "/sys/class/tty");

// The number after "COM" (COM3 gives 3), or `fallback` when the text after the
// first three characters is not a number.
int comPortNumber(std::string_view portName, int fallback = 1);

}  // namespace platform
