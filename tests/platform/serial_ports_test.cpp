// Port names of the terminal rows mapped to device files, and the machine's
// port list read from a sysfs-like folder.

#include "platform/serial_ports.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/platform/temp_folder.h"

namespace platform {
namespace {

// COM names count from 1 and ttyS devices from 0, so an unmapped COM4 becomes /dev/ttyS3. COM0
// would need a negative number and is passed through unchanged, like COMX and a device path.
TEST(SerialPorts, ComNamesMapThroughTheSettingsOrToTtyS) {
    // The key is lower case on purpose: the look-up of "COM2" below must still find it.
    const SerialPortMap map(std::map<std::string, std::string>{{"com2", "/dev/ttyUSB0"}});
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {{"COM1", "/dev/ttyS0"},
                 {"com4", "/dev/ttyS3"},
                 {"COM2", "/dev/ttyUSB0"},
                 {"/dev/ttyACM0", "/dev/ttyACM0"},
                 {"COM0", "COM0"},
                 {"COMX", "COMX"},
                 {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(map.devicePath(c.name), c.path) << c.name;
}

TEST(SerialPorts, PortNumbersFallBackWhenNotANumber) {
    EXPECT_EQ(comPortNumber("COM3"), 3);
    EXPECT_EQ(comPortNumber("COM12"), 12);
    // The fallback is 1 unless the caller gives another. Trailing text spoils the whole number:
    // "COM3x" yields the fallback 7, not 3.
    EXPECT_EQ(comPortNumber("COMX"), 1);
    EXPECT_EQ(comPortNumber("CO"), 1);
    EXPECT_EQ(comPortNumber("COM3x", 7), 7);
}

TEST(SerialPorts, OnlyTtysWithADeviceAreListed) {
    test::TempFolder root("serial_ports");
    for (const char* name : {"ttyS1", "ttyS0", "ttyUSB0", "tty5"}) {
        std::filesystem::create_directories(root.path() / name);
    }
    // tty5 gets no "device" entry and so must be missing from the list.
    for (const char* name : {"ttyS1", "ttyS0", "ttyUSB0"}) {
        std::ofstream(root.path() / name / "device") << "";
    }
    // ttyS1 was created before ttyS0, yet the list is expected in name order.
    EXPECT_EQ(listSerialPorts(root.path()),
              (std::vector<std::string>{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"}));
    EXPECT_TRUE(listSerialPorts(root.path() / "missing").empty());
}

}  // namespace
}  // namespace platform
